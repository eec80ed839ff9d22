// CInstalledOnDlg: the machines that hold one product, from the product's
// list of PC names, each with an upper-case first letter, sorted.
#pragma once

#include <QDialog>
#include <string>

class QListWidget;

namespace ostrel {

class CInstalledOnDlg : public QDialog {
  Q_OBJECT

 public:
  // The list as the licence table carries it (wire text, names each followed by ";").
  explicit CInstalledOnDlg(const std::string& installedOn, QWidget* parent = nullptr);

  QListWidget* Machines() const { return machines_; }

 private:
  QListWidget* machines_ = nullptr;
};

}  // namespace ostrel
