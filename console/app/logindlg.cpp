// The login dialog.
#include "console/app/logindlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Overwrites the characters a QString holds before it goes.
void Wipe(QString& text) {
  // Each character is overwritten with zero before clear drops the text, so the typed password
  // does not linger in the string's storage.
  text.fill(QChar(0));
  text.clear();
}

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Login"));
  setWindowFlags(kDialogFlags);
  auto* picture = new QLabel(this);
  picture->setPixmap(QPixmap::fromImage(LoadArtwork(Artwork::LoginPicture)));
  picture->setAlignment(Qt::AlignTop);
  auto* prompt = new QLabel(QString::fromLatin1(kLoginPrompt), this);
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMaxLength(kPasswordMaxLength);
  auto* group = new QGroupBox(this);
  auto* fields = new QGridLayout(group);
  // The picture spans both rows of column 0, and column 2 stretches so that the edit takes the
  // spare width beside its label.
  fields->addWidget(picture, 0, 0, 2, 1);
  fields->addWidget(prompt, 0, 1, 1, 2);
  auto* label = new QLabel(QStringLiteral("Password : "), this);
  label->setBuddy(edit_);
  fields->addWidget(label, 1, 1);
  fields->addWidget(edit_, 1, 2);
  fields->setColumnStretch(2, 1);

  DialogButtons buttons = MakeOkCancel(this);
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps the size its contents need and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(group);
  layout->addLayout(buttons.row);
  edit_->setFocus();
}

// When TakePassword was never called, the text still in the edit is cleared, and the copy read
// here is wiped.
CLoginDlg::~CLoginDlg() {
  QString left = edit_->text();
  edit_->clear();
  Wipe(left);
}

std::optional<std::string> CLoginDlg::TakePassword() {
  QString typed = edit_->text();
  edit_->clear();
  QByteArray utf8 = typed.toUtf8();
  Wipe(typed);
  // The edit is emptied before conversion. A character with no Windows-1252 form gives none. For
  // example, "é" takes two UTF-8 bytes and becomes one wire byte.
  std::optional<std::string> wire = Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  // Zeroes the UTF-8 copy, which would otherwise still hold the password.
  utf8.fill('\0');
  return wire;
}

}  // namespace ostrel
