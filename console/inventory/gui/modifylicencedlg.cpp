// The modify-licences dialog.
#include "console/inventory/gui/modifylicencedlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "console/core/gui/dialogunits.h"
#include "console/core/gui/errorbox.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/inventory/gui/dialogcaption.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

QLineEdit* NumberEdit(std::uint32_t value, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // The validator accepts only digits, the empty text included. Seven digits allow at most
  // 9,999,999, which fits in a 32-bit unsigned value.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  edit->setMaxLength(kLicenceDigits);
  edit->setText(QString::number(value));
  return edit;
}

// The number in the edit; none for an empty one.
std::optional<std::uint32_t> NumberOf(const QLineEdit* edit) {
  bool ok = false;
  // toUInt reads base 10, so "0042" gives 42. An empty text fails, ok stays false, and the result
  // is none.
  const unsigned value = edit->text().toUInt(&ok);
  return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

}  // namespace

CModifyLicenceDlg::CModifyLicenceDlg(const std::string& softwareName, const LicenceFields& fields, QWidget* parent)
    : QDialog(parent), fields_(fields) {
  setWindowTitle("Modify Licences");
  setWindowFlags(kDialogFlags);
  // The product's name arrives as wire text (CP1252) and is shown as UTF-8.
  auto* name = CaptionLabel(QString::fromStdString(Cp1252ToUtf8(softwareName)), this);
  // Made in the order the keyboard goes through them, row by row: the
  // dialog opens on the licence count, its number selected to be typed over.
  licences_ = NumberEdit(fields.licences, this);
  unlimited_ = new QCheckBox("Unlimited", this);
  unlimited_->setChecked(fields.unlimited);
  alertLimit_ = NumberEdit(fields.alertLimit, this);
  alert_ = new QCheckBox("Alert", this);
  alert_->setChecked(fields.alert);
  connect(unlimited_, &QCheckBox::toggled, this, [this] { SwitchFields(); });
  connect(alert_, &QCheckBox::toggled, this, [this] { SwitchFields(); });
  // This call runs once before any toggle, so the fields start switched on or off to match the
  // boxes.
  SwitchFields();

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Licences :", this), 0, 0);
  grid->addWidget(licences_, 0, 1);
  grid->addWidget(unlimited_, 0, 2);
  grid->addWidget(new QLabel("Alert limit : ", this), 1, 0);
  grid->addWidget(alertLimit_, 1, 1);
  grid->addWidget(alert_, 1, 2);
  grid->setColumnStretch(1, 1);

  DialogButtons buttons = MakeOkCancel(this);
  // OK goes through the overridden accept, which checks both numbers before closing.
  connect(buttons.ok, &QPushButton::clicked, this, &CModifyLicenceDlg::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(name);
  layout->addLayout(grid);
  layout->addLayout(buttons.row);
  m_inform = [this](const QString& text) { ShowMessageBox(this, QMessageBox::Information, text); };
}

void CModifyLicenceDlg::SwitchFields() {
  // A checked "Unlimited" switches off the licence count, and the alert limit is on only while
  // "Alert" is checked.
  licences_->setEnabled(!unlimited_->isChecked());
  alertLimit_->setEnabled(alert_->isChecked());
}

void CModifyLicenceDlg::accept() {
  // The licence count is checked first, so with both fields empty the focus goes to the licences
  // field.
  for (QLineEdit* edit : {licences_, alertLimit_}) {
    if (!NumberOf(edit)) {
      m_inform(kEnterAnInteger);
      edit->setFocus();
      edit->selectAll();
      return;
    }
  }
  // The values follow LicenceFields' order: alert, unlimited, licences, alert limit. Both numbers
  // are read even from a switched-off field, and both are known here to have values.
  fields_ = {alert_->isChecked(), unlimited_->isChecked(), *NumberOf(licences_), *NumberOf(alertLimit_)};
  QDialog::accept();
}

}  // namespace ostrel
