// The System Information dialog.
#include "console/network/gui/systeminfodlg.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <tuple>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/network/gui/reportgrids.h"
#include "console/network/sysinfopages.h"

namespace ostrel {
namespace {

QRect Du(int x, int y, int w, int h) { return DialogRect(x, y, w, h); }

// What is left beside the dialog on a screen it fills: its frame's edges.
constexpr int kScreenMargin = 32;

}  // namespace

CSystemInfoDlg::CSystemInfoDlg(MachineReport report, bool revealProductKey, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), reveal_(revealProductKey) {
  setWindowTitle(QStringLiteral("System Information"));
  setWindowFlags(kDialogFlags);
  // The designed size is the least; a larger window gives the grids the room.
  setMinimumSize(Du(0, 0, 370, 205).size());
  resize(minimumSize());
  frame_ = new QGroupBox(this);
  auto* banner = new QLabel(this);
  banner->setPixmap(QPixmap::fromImage(LoadArtwork(Artwork::SysInfoBanner)));
  banner->setScaledContents(true);
  banner->setGeometry(Du(4, 7, 361, 23));

  std::tie(tabs_, data_) = MakeReportGrids(this, kDialogPages);

  ok_ = MakeOk(this);
  Place();

  BuildNavigationGrid(tabs_->Model(), kDialogPages);
  tabs_->Model().SetRow(0);
  tabs_->Model().SetCol(0);
  connect(tabs_, &FlexGridView::Click, this, [this] { ShowPage(); });
  ShowPage();
  FitFirstPage();
}

// It opens wide enough for the widest value of the page it opens on (a
// version with its service pack, a maker's full name), within the screen;
// the user may widen it further for the other pages.
void CSystemInfoDlg::FitFirstPage() {
  const QSize wanted = data_->sizeHint();
  int missing = wanted.width() - data_->width();
  if (wanted.height() > data_->height()) missing += data_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, data_);
  if (missing <= 0) return;
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() - kScreenMargin : width() + missing;
  resize(std::max(width(), std::min(width() + missing, room)), height());
}

void CSystemInfoDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Place();
}

// The grids take what the window has past its designed size; the frame
// follows the window's edges and OK stays centred under the grids.
void CSystemInfoDlg::Place() {
  const QSize extra = (size() - minimumSize()).expandedTo(QSize(0, 0));
  const int w = extra.width(), h = extra.height();
  frame_->setGeometry(Du(2, 1, 366, 200).adjusted(0, 0, w, h));
  tabs_->setGeometry(Du(4, 33, 66, 144).adjusted(0, 0, 0, h));
  data_->setGeometry(Du(70, 33, 296, 144).adjusted(0, 0, w, h));
  ok_->setGeometry(Du(159, 181, 50, 14).translated(w / 2, h));
}

void CSystemInfoDlg::ShowPage() {
  const int page = SelectPage(tabs_->Model(), DialogSelectedPage());
  WritePage(page, data_->Model(), ReportData{&report_.hardware, &report_.software, reveal_}, kDialogPages);
}

}  // namespace ostrel
