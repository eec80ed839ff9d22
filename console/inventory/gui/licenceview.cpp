// The licence view.
#include "console/inventory/gui/licenceview.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "console/core/errorlog.h"
#include "console/core/gui/busydlg.h"
#include "console/core/gui/errorbox.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/core/controls/gui/richtooltipwindow.h"
#include "console/inventory/exportfile.h"
#include "console/inventory/gui/installedondlg.h"
#include "console/inventory/gui/modifylicencedlg.h"
#include "console/inventory/licenceexport.h"
#include "console/inventory/xlsxfile.h"

namespace ostrel {
namespace {

constexpr unsigned kHelpTool = 1;
constexpr int kHelpWidth = 350;

}  // namespace

CLicenceView::CLicenceView(FrameCommands& frame, COstrelDoc& doc, QWidget* parent) : QWidget(parent), frame_(frame) {
  grid_ = new FlexGridView(this);
  SetUpLicenceGrid(grid_->Model());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  grid_->viewport()->installEventFilter(this);
  connect(grid_, &FlexGridView::Click, this, [this] { OnGesture(GridGesture::LeftRelease); });
  connect(grid_, &FlexGridView::DblClick, this, [this] { OnGesture(GridGesture::DoubleClick); });

  client_ = std::make_unique<CLicenceClient>(
      doc.Session(), [&doc] { return doc.ServerEndpoint(); },
      [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); },
      [&frame](const RequestMessage& m) { frame.ShowRequestMessage(m); },
      [](const std::string& line) { WriteErrorLog(line, 0); });

  // The tip is help, not a part of the view: without it the view works on.
  tip_ = std::make_unique<CRichToolTip>();
  if (!tip_->Create(this, kTipStandardStyle)) tip_.reset();

  m_askModify = [this](const LicenceItem& item) -> std::optional<LicenceFields> {
    CModifyLicenceDlg dialog(item.name, FieldsOf(item), this);
    dialog.setWindowModality(Qt::WindowModal);
    if (ExecAboveNotes(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.Fields();
  };
  m_showInstalledOn = [this](const LicenceItem& item) {
    CInstalledOnDlg dialog(item.installedOn, this);
    dialog.setWindowModality(Qt::WindowModal);
    ExecAboveNotes(dialog);
  };
  m_trackMenu = [this](QPoint at) {
    COwnerMenu menu(LicenceMenuModel(), this);
    return menu.TrackPopupMenu(at);
  };
  m_askFile = [this] { return AskExportFile(this, kLicencesFileName); };
  m_inform = [this](const QString& text) {
    ShowMessageBox(this, QMessageBox::Information, text);
  };
}

CLicenceView::~CLicenceView() = default;

void CLicenceView::OnInitialUpdate() {
  SetUpLicenceGrid(grid_->Model());
  if (tip_) {
    tip_->Activate(false);
    tip_->DelTool(grid_->viewport(), kHelpTool);
    tip_->SetMaxTipWidth(kHelpWidth);
    tip_->AddTool(grid_->viewport(), LicenceHelpTool(), grid_->viewport()->rect(), kHelpTool);
    tip_->Activate(true);
  }
  Refetch(LicenceFilter::All);
}

void CLicenceView::Later(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// While a fetch runs only the filter changes; it applies when the fetch reports.
void CLicenceView::Refetch(LicenceFilter filter) {
  filter_ = filter;
  if (client_->IsBusy()) return;
  WhenLoggedIn([this] { StartFetch(); });
}

void CLicenceView::StartFetch() {
  if (client_->IsChanging()) {
    fetchAfterChange_ = true;
    return;
  }
  client_->Clear();
  client_->StartFetch([this](LicenceNotice notice, int row) { OnLicenceData(notice, row); });
}

// A login may take the server a while to answer, and the window may be
// gone by then.
void CLicenceView::WhenLoggedIn(std::function<void()> then) {
  frame_.EnsureLogin([view = QPointer<CLicenceView>(this), then = std::move(then)] {
    if (view) then();
  });
}

void CLicenceView::Change(std::function<bool(CLicenceClient::ChangeDone)> start) {
  if (client_->IsChanging()) return;
  WhenLoggedIn([this, start = std::move(start)] { start([this](bool) { ChangeEnded(); }); });
}

void CLicenceView::ChangeEnded() {
  if (std::exchange(fetchAfterChange_, false)) StartFetch();
}

void CLicenceView::OnViewRefresh() { Refetch(filter_); }

void CLicenceView::OnLicenceData(LicenceNotice notice, int row) {
  if (notice == LicenceNotice::ListReplaced) {
    rows_ = LicenceRows(client_->Table(), filter_);
    ShowLicenceRows(grid_->Model(), rows_);
    return;
  }
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  // The client changed the first item of the name; the row shows that item
  // (the names of a table are its keys), or takes its values when not.
  LicenceItem& shown = rows_.at(static_cast<std::size_t>(row));
  for (const LicenceItem& item : client_->GetItems()) {
    if (item.name != shown.name) continue;
    shown.licences = item.licences;
    shown.alertLimit = item.alertLimit;
    shown.alertFlag = item.alertFlag;
    break;
  }
  // The row stays until the next rebuild, even when the filter would now leave it out.
  FillLicenceRow(grid_->Model(), row + 1, shown);
}

const LicenceItem* CLicenceView::RowItem(int row) const {
  if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(row) - 1];
}

void CLicenceView::OnCommand(unsigned id) {
  if (std::optional<LicenceFilter> filter = FilterOfCommand(id)) {
    Refetch(*filter);
  } else if (id == ID_MODIFY_LICENCE) {
    Later([this, row = grid_->Model().Row()] { OnModifyLicence(row); });
  } else if (id == ID_INSTALLED_PCS) {
    Later([this, row = grid_->Model().Row()] { OnShowInstalledPcs(row); });
  }
}

void CLicenceView::OnShowInstalledPcs(int row) {
  if (const LicenceItem* item = RowItem(row)) m_showInstalledOn(*item);
}

void CLicenceView::OnModifyLicence(int row) {
  const LicenceItem* item = RowItem(row);
  if (!item || client_->IsChanging()) return;
  const std::string name = item->name;
  std::optional<LicenceFields> fields = m_askModify(*item);
  if (!fields) return;
  Change([this, row, name, fields = *fields](CLicenceClient::ChangeDone done) {
    return client_->ModifyLicence(row - 1, name, LicencesOf(fields), fields.alertLimit, fields.alert ? 1 : 0,
                                  std::move(done));
  });
}

void CLicenceView::OnGesture(GridGesture gesture) {
  const int row = grid_->MouseRow(), column = grid_->MouseCol();
  switch (ActionOf(gesture, row, column, static_cast<int>(rows_.size()))) {
    case LicenceAction::ToggleAlert:
      Later([this, row] {
        const LicenceItem* item = RowItem(row);
        if (!item) return;
        Change([this, row, name = item->name](CLicenceClient::ChangeDone done) {
          return client_->ToggleAlert(row - 1, name, std::move(done));
        });
      });
      break;
    case LicenceAction::ShowInstalledOn: Later([this, row] { OnShowInstalledPcs(row); }); break;
    case LicenceAction::Modify: Later([this, row] { OnModifyLicence(row); }); break;
    case LicenceAction::Menu:
    case LicenceAction::None: break;
  }
}

void CLicenceView::OnLicenceMenu(QPoint at) {
  if (unsigned id = m_trackMenu(at)) OnCommand(id);
}

bool CLicenceView::eventFilter(QObject* watched, QEvent* event) {
  // The grid's own area is laid out after the view's resize: the columns and
  // the help follow it, not the view.
  if (watched == grid_->viewport() && event->type() == QEvent::Resize) {
    FitColumns();
    if (tip_) tip_->SetToolRect(grid_->viewport(), kHelpTool, grid_->viewport()->rect());
  }
  // The grid answers left clicks itself; the right button's release opens
  // the options over the row it was pressed on.
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int row = grid_->MouseRow();
    if (mouse->button() == Qt::RightButton &&
        ActionOf(GridGesture::RightRelease, row, grid_->MouseCol(), static_cast<int>(rows_.size())) ==
            LicenceAction::Menu) {
      grid_->Model().SetRow(row);
      grid_->Model().SetSelectionMode(SelectionMode::ByRow);
      grid_->viewport()->repaint();
      Later([this, at = mouse->globalPosition().toPoint()] { OnLicenceMenu(at); });
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CLicenceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitColumns();
}

// The columns fill the view; a window is shown and sized in several steps
// here, so they follow its width until the user sets one by hand, and from
// then on they are the user's.
void CLicenceView::FitColumns() {
  if (!isVisible()) return;
  const GridModel& grid = grid_->Model();
  for (int c = 0; c < kLicenceColumns && fitted_; ++c)
    if (grid.ColWidth(c) != (*fitted_)[static_cast<std::size_t>(c)]) return;
  fitted_ = LicenceColumnWidths(grid_->viewport()->width(), logicalDpiX());
  for (int c = 0; c < kLicenceColumns; ++c) grid_->Model().SetColWidth(c, (*fitted_)[static_cast<std::size_t>(c)]);
}

void CLicenceView::OnViewExport() {
  std::optional<std::string> path = m_askFile();
  if (!path) return;
  // The rows as the grid shows them now.
  const SheetModel sheet = BuildLicenceSheet(rows_);
  CBusyDlg::Instance().Show();
  std::optional<std::string> why = WriteXlsx(sheet, *path);
  CBusyDlg::Instance().Hide();
  m_inform(QString::fromStdString(why ? ExportFailedText(DisplayPath(*path).toStdString(), *why) : kExportCompleted));
}

}  // namespace ostrel
