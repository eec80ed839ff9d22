// CSendToDlg: where a note goes. Two lists of PC names, To and Cc, typed
// (separated by ";", "," or blanks) or picked with "+" from the machines of
// the network (CActivePCDlg), and whether the note is deleted once everybody
// has it. OK gives the lists normalised (lower case, each name once, the To
// names left out of Cc) and keeps the box's choice in the profile; a To
// without a name is refused.
//
// The picker lists the machines of the console's latest machine list: the
// names the server can deliver to. When none was fetched in this session it
// has the list fetched, and fills in when it arrives; Enter does nothing
// until then (Escape still cancels).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/notes/gui/notewindowhost.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ostrel {

class CActivePCDlg : public QDialog {
  Q_OBJECT

 public:
  CActivePCDlg(const std::vector<std::string>& names, QWidget* parent = nullptr);
  // The names of the source's last list; while it has none, the picker asks
  // for the list, says that it waits, and fills itself when it arrives.
  CActivePCDlg(PcNameSource* source, QWidget* parent = nullptr);
  // The checked names, each followed by ";", in the list's (sorted) order.
  std::string Result() const;
  QListWidget* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }
  bool Waiting() const;
  // The machines to pick from; the waiting ends.
  void SetNames(const std::vector<std::string>& names);

 private:
  QListWidget* list_ = nullptr;
  QLabel* waiting_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class CSendToDlg : public QDialog {
  Q_OBJECT

 public:
  CSendToDlg(PcNameSource* names, QWidget* parent = nullptr);

  // The lists after OK.
  const SendToChoice& Result() const { return result_; }
  QLineEdit* ToEdit() const { return to_; }
  QLineEdit* CcEdit() const { return cc_; }
  QCheckBox* DeleteBox() const { return delete_; }

  // The picker's names for one edit (each followed by ";"), none when
  // cancelled; and the box that refuses an empty To. Tests answer them.
  std::function<std::optional<std::string>()> m_pick;
  std::function<void(const QString& text)> m_inform;

  // OK's checks, as the button runs them.
  void OnOK();
  // "+" beside one of the edits.
  void Pick(QLineEdit* edit);

 private:
  QLineEdit* to_ = nullptr;
  QLineEdit* cc_ = nullptr;
  QCheckBox* delete_ = nullptr;
  SendToChoice result_;
};

}  // namespace ostrel
