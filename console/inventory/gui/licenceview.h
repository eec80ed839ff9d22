// CLicenceView: the licence window's one pane, a grid with one row per
// software product of the network. The administrator filters it (all,
// alertable, violated), double-clicks a product for the PCs that hold it or
// to change its licences, clicks its Alert picture to switch its alert,
// right-clicks for the options, refreshes it (F5) and exports it. A help tip
// over the grid says how.
//
// The view shows and acts on the rows its filter took from the client's
// table (the one copy of the table the console holds); every index from the
// grid is checked against them. They stay while a new table is fetched. Every fetch and
// change first makes sure the administrator is still logged in: a session
// ended by the heartbeat's watchdog or a new server asks for the password
// again.
//
// A change runs beside the window, one at a time: while it runs, clicks and
// commands that would start another are ignored, and a refresh or a filter
// asked for meanwhile fetches once it has ended (the table stays the
// change's until then).
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/core/gui/framecommands.h"
#include "console/core/ostreldoc.h"
#include "console/inventory/gui/exportfiledialog.h"
#include "console/inventory/licenceclient.h"
#include "console/inventory/licencetable.h"

namespace ostrel {

class CRichToolTip;
class FlexGridView;

class CLicenceView : public QWidget, public CView {
  Q_OBJECT

 public:
  CLicenceView(FrameCommands& frame, COstrelDoc& doc, QWidget* parent = nullptr);
  ~CLicenceView() override;

  // The first fetch, with every product shown.
  void OnInitialUpdate();
  void OnUpdate(int) override {}
  // F5: the table again, under the current filter.
  void OnViewRefresh() override;
  // "&Action/&Export...": the rows the grid shows, to a workbook.
  void OnViewExport() override;
  // The view's commands (menu, the frame's "&Licence"): the filters,
  // "&Modify Licence" and "&Installed PCs" for the grid's current row.
  void OnCommand(unsigned id);
  // A grid row (from 1): the modify dialog, the PCs that hold the product.
  void OnModifyLicence(int row);
  void OnShowInstalledPcs(int row);
  // The options menu at a screen point.
  void OnLicenceMenu(QPoint at);

  FlexGridView* Grid() const { return grid_; }
  CLicenceClient& Client() { return *client_; }
  const LicenceRows& Rows() const { return rows_; }
  LicenceFilter Filter() const { return filter_; }
  CRichToolTip* HelpTip() const { return tip_.get(); }

  // The dialogs, the menu, the file and the messages; tests replace them.
  std::function<std::optional<LicenceFields>(const LicenceItem&)> m_askModify;
  std::function<void(const LicenceItem&)> m_showInstalledOn;
  std::function<unsigned(QPoint)> m_trackMenu;
  AskExportFileFn m_askFile;
  std::function<void(const QString&)> m_inform;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Refetch(LicenceFilter filter);
  void StartFetch();
  // Runs `then` once the administrator is logged in, unless the view has
  // gone meanwhile.
  void WhenLoggedIn(std::function<void()> then);
  // A change from a click: nothing while one runs; `start` hands the
  // client the change with its end.
  void Change(std::function<bool(CLicenceClient::ChangeDone)> start);
  void ChangeEnded();
  void OnLicenceData(LicenceNotice notice, int row);
  void OnGesture(GridGesture gesture);
  void FitColumns();
  // Runs the call after the current event, as a posted message would.
  void Later(std::function<void()> call);
  const LicenceItem* RowItem(int row) const;

  FrameCommands& frame_;
  FlexGridView* grid_ = nullptr;
  // The widths the columns were last fitted to; none before the first time.
  std::optional<std::array<int, kLicenceColumns>> fitted_;
  std::unique_ptr<CLicenceClient> client_;
  LicenceFilter filter_ = LicenceFilter::All;
  // A fetch was asked for while a change ran: it starts when the change ends.
  bool fetchAfterChange_ = false;
  LicenceRows rows_;
  std::unique_ptr<CRichToolTip> tip_;
};

}  // namespace ostrel
