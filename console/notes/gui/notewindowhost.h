// What a note window needs of the console around it. The desktop's host
// (desktopnotehost.h) opens the real dialogs and boxes; tests give their own
// answers. The factory the note store makes its windows with is CNoteWindows
// (notewindows.h).
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/core/hyperlinks.h"
#include "console/notes/notememory.h"
#include "console/notes/notepresets.h"
#include "console/notes/notewindow.h"
#include "console/core/pclist.h"

class QWidget;

namespace ostrel {

class CNoteStore;

// The note appearance dialog's six values; the title in UTF-8.
struct NoteAppearance {
  std::string title;
  bool showDate = false;
  bool stayOnTop = false;
  NoteColors colors;
};

// What the Send To dialog's OK gives: the normalised lists and its box.
struct SendToChoice {
  std::string to;
  std::string cc;
  bool deleteAfterSend = false;
};

struct NoteWindowHost {
  CNoteStore* store = nullptr;
  // The machines the PC picker offers; none offers none.
  PcNameSource* names = nullptr;
  // The console's main window, brought forward when a note is destroyed.
  QPointer<QWidget> mainWindow;
  // What every note window's body holds together (CNoteWindows' own when
  // none); each body keeps it as long as it lives.
  std::shared_ptr<NoteMemory> memory;

  std::function<bool(QWidget* parent, const QString& question)> askYesNo;
  std::function<void(QWidget* parent, const QString& text)> inform;
  // The Send To dialog; none when cancelled.
  std::function<std::optional<SendToChoice>(QWidget* parent)> sendTo;
  // The appearance dialog over the values; false when cancelled.
  std::function<bool(QWidget* parent, NoteAppearance& appearance)> editAppearance;
  // The colour dialog; none when cancelled.
  std::function<std::optional<ColorRef>(QWidget* parent, ColorRef start)> pickColor;
  // A file name to save an attachment as; empty when cancelled.
  std::function<QString(QWidget* parent)> askSaveName;
  // Opening links of a note.
  std::function<LinkOpener(QWidget* parent)> linkOpener;
};

}  // namespace ostrel
