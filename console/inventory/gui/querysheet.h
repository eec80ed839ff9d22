// CQuerySheet: the "Query" sheet, seven pages of fields laid out from the
// page table, with "Default", OK and Cancel. Leaving a page checks its
// fields; OK runs the query and shows the result over the sheet, which stays
// open for the next query.
#pragma once

#include <QDialog>
#include <map>

#include "console/core/gui/framecommands.h"
#include "console/core/request.h"
#include "console/inventory/gui/exportoptionsdlg.h"
#include "console/inventory/querymanager.h"
#include "console/inventory/querypages.h"

class QPushButton;
class QTabWidget;

namespace ostrel {

class CQuerySheet : public QDialog, public QueryPageFields {
  Q_OBJECT

 public:
  CQuerySheet(CQueryManager& manager, QWidget* parent = nullptr);
  ~CQuerySheet() override;

  std::optional<std::string> FieldText(int criterion) const override;
  void SetFieldText(int criterion, const QString& text);
  QWidget* Field(int criterion) const;
  QTabWidget* Pages() const { return tabs_; }

  // "Default": every page back to its defaults.
  void OnDefault();
  // OK: the query runs beside the window (OK disabled, the busy cursor
  // shown), then its result opens. Closing the sheet cuts it.
  void OnRunQuery();
  bool QueryRunning() const { return query_.busy(); }

  // How a message reaches the user and the result is shown; tests replace them.
  std::function<void(const QString&)> m_inform;
  std::function<void(const QueryCriteria&, const std::string& result)> m_showResult;
  // The result's Export.
  ExportMachinesFn m_export;

 private:
  QWidget* BuildPage(int index);
  // A page's checks, its fields stripped; the first that fails.
  std::optional<QueryCheckFailure> CheckPage(int index);
  // The failed check's message, then its field has the focus.
  void Refuse(const QueryCheckFailure& failure);
  QWidget* MakeField(const QueryField& f, QWidget* parent);

  void ShowRunning(bool running);

  CQueryManager& manager_;
  QTabWidget* tabs_ = nullptr;
  std::map<int, QWidget*> fields_;
  int current_ = 0;
  bool reverting_ = false;
  QPushButton* ok_ = nullptr;
  // Last: stopped (its exchange cut, its thread joined) before the rest goes.
  BackgroundRequest<std::optional<std::string>> query_;
};

// The query client's messages on the desktop: a refused field to the user
// by `inform`, failures of the exchange to the console's error log.
class DesktopQueryReporter final : public QueryReporter {
 public:
  explicit DesktopQueryReporter(std::function<void(const QString&)> inform) : inform_(std::move(inform)) {}
  void ShowRefusal(const std::string& utf8Text) override;
  void WriteErrorLog(const std::string& text, int code) override;

 private:
  std::function<void(const QString&)> inform_;
};

// The main frame's query command: the sheet, modally, until the user closes
// it; the result's Export goes to the frame's ExportMachines.
void ShowQuerySheet(CQueryManager& manager, FrameCommands& frame, QWidget* parent);

}  // namespace ostrel
