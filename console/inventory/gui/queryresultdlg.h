// CQueryResultDlg: what a query asked, the machines that match and their
// number; a name typed under "Save As" keeps the query in the network tree,
// and "&Export" exports the machines' reports.
#pragma once

#include <QDialog>
#include <functional>

#include "console/inventory/gui/exportoptionsdlg.h"
#include "console/inventory/querymanager.h"

class QLineEdit;
class QListWidget;
class QLabel;
class QPlainTextEdit;

namespace ostrel {

inline constexpr char kInvalidQueryName[] = "Invalid query name.";
inline constexpr char kUnableToSaveQuery[] = "Unable to save query.";

class CQueryResultDlg : public QDialog {
  Q_OBJECT

 public:
  CQueryResultDlg(CQueryManager& manager, const QueryCriteria& criteria, const std::string& result,
                  QWidget* parent = nullptr);

  // Save: false (the dialog stays) for an empty name.
  bool OnSave();
  void accept() override;
  // Export: the export options for the machines found; nothing without any.
  void OnExport();

  QListWidget* Machines() const { return machines_; }
  QLabel* Count() const { return count_; }
  QPlainTextEdit* CriteriaBox() const { return criteria_; }
  QLineEdit* NameEdit() const { return name_; }

  std::function<void(const QString&)> m_inform;
  ExportMachinesFn m_export;

 private:
  CQueryManager& manager_;
  std::string result_;
  QPlainTextEdit* criteria_ = nullptr;
  QListWidget* machines_ = nullptr;
  QLabel* count_ = nullptr;
  QLineEdit* name_ = nullptr;
};

}  // namespace ostrel
