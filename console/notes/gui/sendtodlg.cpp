// The Send To and PC picker dialogs.
#include "console/notes/gui/sendtodlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/core/gui/cp1252validator.h"
#include "console/core/gui/errorbox.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/core/profile.h"
#include "console/notes/notecommands.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Shown under the list while the names are still being fetched.
constexpr char kWaitingForPcNames[] = "Waiting for the list of machines from the server...";

// Names come as CP-1252 bytes; they are converted to UTF-8 before becoming a QString.
QString FromWire(const std::string& s) { return QString::fromStdString(Cp1252ToUtf8(s)); }

QLineEdit* NameEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // The validator is a child of the edit and limits what can be typed to what Cp1252Validator
  // accepts.
  edit->setValidator(new Cp1252Validator(edit));
  edit->setMinimumWidth(260);
  return edit;
}

}  // namespace

CActivePCDlg::CActivePCDlg(const std::vector<std::string>& names, QWidget* parent) : QDialog(parent, kDialogFlags) {
  setWindowTitle("Active PC's");
  list_ = new QListWidget(this);
  // Items sort by their displayed, capitalised text, so Result follows this order, not the order
  // of `names`.
  list_->setSortingEnabled(true);
  waiting_ = new QLabel(kWaitingForPcNames, this);
  // PlainText keeps the message from ever being read as rich text.
  waiting_->setTextFormat(Qt::PlainText);
  waiting_->hide();
  DialogButtons buttons = MakeOkCancel(this);
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;
  // Enter is OK's, which waits for the list, never Cancel's.
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(new QLabel("Select the PC's", this));
  layout->addWidget(list_);
  layout->addWidget(waiting_);
  layout->addLayout(buttons.row);
  SetNames(names);
}

CActivePCDlg::CActivePCDlg(PcNameSource* source, QWidget* parent) : CActivePCDlg(std::vector<std::string>{}, parent) {
  // An empty optional from a source means no list is available yet. A null source gets no fetch at
  // all and shows an empty list.
  std::optional<std::vector<std::string>> names = source ? source->PcNames() : std::nullopt;
  if (names || !source) {
    SetNames(names.value_or(std::vector<std::string>{}));
    return;
  }
  // OK would give no names while they are on their way: it waits with the
  // list. The dialog keeps its size as they come in.
  KeepPlaceWhenHidden(*waiting_);
  waiting_->show();
  list_->setEnabled(false);
  ok_->setEnabled(false);
  // Cancel then has the keyboard; Enter there does nothing.
  cancel_->setAutoDefault(false);
  // The picker in m_pick lives on the stack, so the fetch can finish after the dialog is gone. The
  // QPointer is null by then, and the names are dropped.
  QPointer<CActivePCDlg> self(this);
  source->FetchPcNames([self](std::optional<std::vector<std::string>> arrived) {
    // A failed fetch (nullopt) still ends the wait, with an empty list.
    if (self) self->SetNames(arrived.value_or(std::vector<std::string>{}));
  });
}

// isHidden is used rather than isVisible, so the answer is right even before the dialog itself is
// shown.
bool CActivePCDlg::Waiting() const { return !waiting_->isHidden(); }

// Undoes everything the waiting constructor changed: the label, the disabled list and OK, and
// Cancel's autoDefault.
void CActivePCDlg::SetNames(const std::vector<std::string>& names) {
  waiting_->hide();
  list_->setEnabled(true);
  ok_->setEnabled(true);
  cancel_->setAutoDefault(true);
  ok_->setDefault(true);
  // Cancel is autoDefault again, so while it has focus it would take Enter. Moving focus to the
  // list lets Enter reach OK.
  if (cancel_->hasFocus()) list_->setFocus();
  // Clearing first means each call replaces the list rather than adding to it.
  list_->clear();
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(FromWire(CapitalisedPcName(name)), list_);
    // Items are checkable but not selectable, so a click only toggles the check.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // The raw name is kept in UserRole, so Result returns names as received, not their display
    // form.
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
  }
}

// Each checked name is followed by ";", so "alpha" and "beta" checked give "alpha;beta;". With
// none checked the result is empty.
std::string CActivePCDlg::Result() const {
  std::string result;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (item->checkState() == Qt::Checked) result += item->data(Qt::UserRole).toByteArray().toStdString() + ";";
  }
  return result;
}

CSendToDlg::CSendToDlg(PcNameSource* names, QWidget* parent) : QDialog(parent, kDialogFlags) {
  setWindowTitle("Send To...");
  // Made in the order the keyboard goes through them: each "+" after its
  // field.
  to_ = NameEdit(this);
  auto* pickTo = new QPushButton("+", this);
  cc_ = NameEdit(this);
  auto* pickCc = new QPushButton("+", this);
  delete_ = new QCheckBox("Delete this note on successful send", this);
  delete_->setChecked(GetDeleteOnSuccessfulSend());
  for (QPushButton* b : {pickTo, pickCc}) {
    b->setFixedWidth(24);
    // With autoDefault off, Enter in an edit goes to OK rather than to a "+" button.
    b->setAutoDefault(false);
  }
  connect(pickTo, &QPushButton::clicked, this, [this] { Pick(to_); });
  connect(pickCc, &QPushButton::clicked, this, [this] { Pick(cc_); });

  // The default picker runs modally. `names` may be null, in which case the picker shows an empty
  // list.
  m_pick = [this, names]() -> std::optional<std::string> {
    CActivePCDlg picker(names, this);
    if (ExecAboveNotes(picker) != QDialog::Accepted) return std::nullopt;
    return picker.Result();
  };
  // Public, like m_pick, so either can be replaced; this default shows an information box.
  m_inform = [this](const QString& text) { ShowMessageBox(this, QMessageBox::Information, text); };

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("To :", this), 0, 0);
  grid->addWidget(to_, 0, 1);
  grid->addWidget(pickTo, 0, 2);
  grid->addWidget(new QLabel("Cc :", this), 1, 0);
  grid->addWidget(cc_, 1, 1);
  grid->addWidget(pickCc, 1, 2);
  grid->addWidget(new QLabel("PC Names Separated by (; ) or (,) or (blank)", this), 2, 1, 1, 2);
  grid->addWidget(delete_, 3, 1, 1, 2);
  DialogButtons buttons = MakeOkCancel(this);
  connect(buttons.ok, &QPushButton::clicked, this, [this] { OnOK(); });
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addLayout(grid);
  layout->addLayout(buttons.row);
}

// Picked names come before what was typed.
void CSendToDlg::Pick(QLineEdit* edit) {
  // An empty m_pick counts as a cancelled pick.
  std::optional<std::string> picked = m_pick ? m_pick() : std::nullopt;
  // Picked names are prepended: picking "alpha;beta;" into an edit holding "gamma" gives
  // "alpha;beta;gamma".
  if (picked) edit->setText(FromWire(*picked) + edit->text());
}

void CSendToDlg::OnOK() {
  // Both edits are converted to CP-1252 before NormaliseSendTo sees them. When it gives no lists,
  // the message is shown and the dialog stays open.
  std::optional<SendToLists> lists = NormaliseSendTo(ToCp1252(to_->text()), ToCp1252(cc_->text()));
  if (!lists) {
    m_inform(kPleaseSpecifyPcName);
    return;
  }
  // result_ is set only on a successful OK. The delete choice is then saved to the profile before
  // the dialog closes.
  result_ = {lists->to, lists->cc, delete_->isChecked()};
  SetDeleteOnSuccessfulSend(result_.deleteAfterSend);
  accept();
}

}  // namespace ostrel
