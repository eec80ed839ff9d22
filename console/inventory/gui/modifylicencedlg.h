// CModifyLicenceDlg: one product's licences (or unlimited), its alert limit
// and whether it raises alerts. "Unlimited" switches the licences field off,
// "Alert" switches the alert limit on; a switched-off field keeps its number
// and is still read at OK. Both fields take up to seven digits.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "console/inventory/licencetable.h"

class QCheckBox;
class QLineEdit;

namespace ostrel {

inline constexpr char kEnterAnInteger[] = "Please enter an integer.";
inline constexpr int kLicenceDigits = 7;

class CModifyLicenceDlg : public QDialog {
  Q_OBJECT

 public:
  // The product's name in wire text.
  CModifyLicenceDlg(const std::string& softwareName, const LicenceFields& fields, QWidget* parent = nullptr);

  // The fields as the user left them; read after OK.
  LicenceFields Fields() const { return fields_; }
  // OK: the fields are taken; a field without a number keeps the dialog open.
  void accept() override;

  QCheckBox* AlertBox() const { return alert_; }
  QCheckBox* UnlimitedBox() const { return unlimited_; }
  QLineEdit* LicencesEdit() const { return licences_; }
  QLineEdit* AlertLimitEdit() const { return alertLimit_; }

  std::function<void(const QString&)> m_inform;

 private:
  void SwitchFields();

  QCheckBox* alert_ = nullptr;
  QCheckBox* unlimited_ = nullptr;
  QLineEdit* licences_ = nullptr;
  QLineEdit* alertLimit_ = nullptr;
  LicenceFields fields_;
};

}  // namespace ostrel
