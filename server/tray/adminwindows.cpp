// The tray's dialogs. Peer and file texts are set as plain text only.
#include "server/tray/adminwindows.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/textcodec.h"

namespace ostrel::server {
namespace {

QString FromCp1252(const std::string& s) { return QString::fromStdString(Cp1252ToUtf8(s)); }
std::optional<std::string> ToCp1252(const QString& s) { return Utf8ToCp1252(s.toStdString()); }

// Masked entry capped at kPasswordMaxLength characters, so an over-long password cannot be typed
// in at all.
QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(static_cast<int>(kPasswordMaxLength));
  return edit;
}

QLineEdit* TextEdit(QWidget* parent, bool enabled) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(32766);
  edit->setEnabled(enabled);
  return edit;
}

// OK runs the given function instead of accepting, so the dialog stays open until that function
// calls accept(); Cancel rejects. OK is the default button, so Enter in any edit triggers it.
QDialogButtonBox* OkCancel(QDialog* dialog, std::function<void()> ok) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, std::move(ok));
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

AboutDialog::AboutDialog() {
  setWindowTitle("About OstrelServer");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel("OstrelServer 3.0\n\nThe Ostrel server: machine inventory, licences and notes\nfor the machines of your network.", this);
  text->setTextFormat(Qt::PlainText);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

PasswordDialog::PasswordDialog(ShowBox showBox, TrayHost& host) : showBox_(std::move(showBox)), host_(host) {
  setWindowTitle("Configure Admin Password....");
  current_ = PasswordEdit(this);
  new_ = PasswordEdit(this);
  confirm_ = PasswordEdit(this);
  auto* form = new QFormLayout(this);
  form->addRow("Current Password", current_);
  form->addRow("New Password:", new_);
  form->addRow("Confirm New Password", confirm_);
  form->addRow(OkCancel(this, [this] { ok(); }));
}

// Called before each opening: the dialog object is kept between openings, so old entries would
// otherwise still be there.
void PasswordDialog::reset() {
  for (QLineEdit* e : {current_, new_, confirm_}) e->clear();
  current_->setFocus();
}

// The host decides the result. A field that cannot be converted to CP1252 gets the error box
// before the host is asked, and every field is left as typed.
void PasswordDialog::ok() {
  auto current = ToCp1252(current_->text());
  auto next = ToCp1252(new_->text());
  auto again = ToCp1252(confirm_->text());
  if (!current || !next || !again) {
    showBox_({"Error in password validation", BoxIcon::Error});
    return;
  }
  PasswordOutcome outcome = host_.passwordOk(*current, *next, *again);
  if (outcome.box) showBox_(*outcome.box);
  // The outcome names at most one field to clear and focus. Any other value clears nothing, and
  // the other edits keep their text for the next try.
  QLineEdit* clear = outcome.clear == PasswordOutcome::Field::Current ? current_
                     : outcome.clear == PasswordOutcome::Field::New   ? new_
                     : outcome.clear == PasswordOutcome::Field::Confirm ? confirm_
                                                                        : nullptr;
  if (clear) {
    clear->clear();
    clear->setFocus();
  }
  // accept() emits finished, which the tray uses to end its record of the open dialog.
  if (outcome.close) accept();
}

AlertDialog::AlertDialog(ShowBox showBox, TrayHost& host) : showBox_(std::move(showBox)), host_(host) {
  setWindowTitle("Configure Alert...");
  auto* layout = new QVBoxLayout(this);

  auto* recipients = new QGroupBox("Configure Alert Recipient(s)", this);
  auto* rform = new QFormLayout(recipients);
  auto* hint = new QLabel("Enter list of recipients to be alerted either by Ostrel notes and/or Email. "
                          "Separate recipient names by semi-colon(;)", recipients);
  hint->setWordWrap(true);
  rform->addRow(hint);
  notes_ = TextEdit(recipients, true);
  // The mail fields and both radio buttons start disabled. Only smtp_ is ever switched, by the
  // radios' clicks, and the radios stay disabled.
  mail_ = TextEdit(recipients, false);
  rform->addRow("Send Notes To    (PC Names)", notes_);
  rform->addRow("Send Email To", mail_);
  layout->addWidget(recipients);

  auto* mailBox = new QGroupBox("Mail Options", this);
  auto* mform = new QFormLayout(mailBox);
  display_ = TextEdit(mailBox, false);
  mform->addRow("Sender Email", display_);
  mapi_ = new QRadioButton("MAPI Enabled", mailBox);
  smtpRadio_ = new QRadioButton("SMTP Server", mailBox);
  smtp_ = TextEdit(mailBox, false);
  mapi_->setEnabled(false);
  smtpRadio_->setEnabled(false);
  mform->addRow(mapi_);
  mform->addRow(smtpRadio_, smtp_);
  auto* smtpHint = new QLabel("The SMTP server by host name or address, e.g. mail.example.com or 192.168.1.25", mailBox);
  smtpHint->setWordWrap(true);
  mform->addRow(smtpHint);
  layout->addWidget(mailBox);
  connect(mapi_, &QRadioButton::clicked, this, [this] { smtp_->setEnabled(false); });
  connect(smtpRadio_, &QRadioButton::clicked, this, [this] { smtp_->setEnabled(true); });
  layout->addWidget(OkCancel(this, [this] { ok(); }));
}

// The controls are filled even when opening fails, and the box is shown after filling. The tray
// ends the dialog's state and does not show it when this returns false.
bool AlertDialog::load() {
  AlertOpenOutcome opened = host_.openAlerts();
  const AlertInfo& f = opened.fields;
  notes_->setText(FromCp1252(f.noteRecipients));
  mail_->setText(FromCp1252(f.mailRecipients));
  smtp_->setText(FromCp1252(f.smtpServer));
  display_->setText(FromCp1252(f.displayEmail));
  (f.mailType == 1 ? smtpRadio_ : mapi_)->setChecked(true);
  // The SMTP edit stays disabled after loading, even when its radio is checked.
  smtp_->setEnabled(false);
  // This relies on openAlerts always supplying a box whenever ok is false.
  if (!opened.ok) showBox_(*opened.box);
  return opened.ok;
}

void AlertDialog::ok() {
  AlertInfo fields;
  auto notes = ToCp1252(notes_->text());
  auto mail = ToCp1252(mail_->text());
  auto smtp = ToCp1252(smtp_->text());
  auto display = ToCp1252(display_->text());
  // This default, an error box and no close, is what the user gets when any of the four texts
  // fails to convert; the host is then never asked.
  AlertOkOutcome outcome{false, Box{"Error Updating Alert Information", BoxIcon::Error}};
  if (notes && mail && smtp && display) {
    fields.noteRecipients = *notes;
    fields.mailRecipients = *mail;
    fields.mailType = mapi_->isChecked() ? 0 : 1;
    fields.smtpServer = *smtp;
    fields.displayEmail = *display;
    outcome = host_.alertsOk(fields);
  }
  // The box comes before accept, so the message is shown while the dialog is still open.
  if (outcome.box) showBox_(*outcome.box);
  if (outcome.close) accept();
}

}  // namespace ostrel::server
