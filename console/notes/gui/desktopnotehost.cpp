// The desktop's dialogs and boxes for note windows.
#include "console/notes/gui/desktopnotehost.h"

#include "console/core/controls/gui/colors.h"
#include "console/core/gui/commondialogs.h"
#include "console/core/gui/errorbox.h"
#include "console/core/gui/linkopener.h"
#include "console/notes/gui/notesettingdlg.h"
#include "console/notes/gui/sendtodlg.h"

namespace ostrel {
namespace {

// A dialog of a note is modal to that note alone: the tray and the other
// notes stay live. It opens above every note.
template <typename Dialog>
bool RunModal(Dialog& dialog) {
  dialog.setWindowModality(Qt::WindowModal);
  return ExecAboveNotes(dialog) == QDialog::Accepted;
}

// A box of a note, modal to that note alone as its dialogs are.
QMessageBox::StandardButton Box(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault) {
  return ShowMessageBox(parent, icon, text, buttons, byDefault, Qt::WindowModal);
}

}  // namespace

NoteWindowHost DesktopNoteWindowHost(CNoteStore* store, PcNameSource* names, QWidget* mainWindow) {
  NoteWindowHost host;
  host.store = store;
  host.names = names;
  host.mainWindow = mainWindow;
  host.askYesNo = [](QWidget* parent, const QString& question) {
    return Box(parent, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  host.inform = [](QWidget* parent, const QString& text) {
    Box(parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
  };
  host.sendTo = [names](QWidget* parent) -> std::optional<SendToChoice> {
    CSendToDlg dialog(names, parent);
    if (!RunModal(dialog)) return std::nullopt;
    return dialog.Result();
  };
  host.editAppearance = [](QWidget* parent, NoteAppearance& look) {
    CNoteSettingDlg dialog(look, parent);
    if (!RunModal(dialog)) return false;
    look = dialog.Look();
    return true;
  };
  host.pickColor = [](QWidget* parent, ColorRef start) -> std::optional<ColorRef> {
    std::optional<QColor> chosen = AskColor(parent, ToQColor(start));
    if (!chosen) return std::nullopt;
    return FromQColor(*chosen);
  };
  host.askSaveName = [](QWidget* parent) { return AskSaveFileName(parent, "Save Attachment"); };
  host.linkOpener = [](QWidget* parent) { return DesktopLinkOpener(parent); };
  return host;
}

}  // namespace ostrel
