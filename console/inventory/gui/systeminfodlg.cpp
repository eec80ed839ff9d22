// The System Information dialog.
#include "console/inventory/gui/systeminfodlg.h"

#include <QGroupBox>
#include <QLabel>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/inventory/sysinfopages.h"

namespace ostrel {
namespace {

// Dialog units, turned into pixels by DialogRect, so the layout scales with the dialog font.
QRect Du(int x, int y, int w, int h) { return DialogRect(x, y, w, h); }

}  // namespace

CSystemInfoDlg::CSystemInfoDlg(MachineReport report, bool revealProductKey, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), reveal_(revealProductKey) {
  setWindowTitle(QStringLiteral("System Information"));
  setWindowFlags(kDialogFlags);
  setFixedSize(Du(0, 0, 370, 205).size());
  auto* frame = new QGroupBox(this);
  frame->setGeometry(Du(2, 1, 366, 200));
  auto* banner = new QLabel(this);
  banner->setPixmap(QPixmap::fromImage(LoadArtwork(Artwork::SysInfoBanner)));
  banner->setScaledContents(true);
  banner->setGeometry(Du(4, 7, 361, 23));

  // tabs_ is the navigation grid on the left; data_, to its right, shows the selected page.
  tabs_ = new FlexGridView(this);
  tabs_->setGeometry(Du(4, 33, 66, 144));
  QFont tabFont = tabs_->font();
  tabFont.setPointSizeF(9.75);
  tabs_->setFont(tabFont);
  data_ = new FlexGridView(this);
  data_->setGeometry(Du(70, 33, 296, 144));
  QFont dataFont = data_->font();
  dataFont.setPointSizeF(8.25);
  data_->setFont(dataFont);
  DesignDetailGrid(data_->Model(), kDialogPages);

  MakeOk(this)->setGeometry(Du(159, 181, 50, 14));

  BuildNavigationGrid(tabs_->Model(), kDialogPages);
  // The first cell is selected before the first ShowPage, so the dialog opens on the first page.
  tabs_->Model().SetRow(0);
  tabs_->Model().SetCol(0);
  // Each click on the navigation grid rewrites the detail grid from the report.
  connect(tabs_, &FlexGridView::Click, this, [this] { ShowPage(); });
  ShowPage();
}

void CSystemInfoDlg::ShowPage() {
  const int page = SelectPage(tabs_->Model(), DialogSelectedPage());
  // The pointers point into report_, which the dialog owns, so they stay valid as long as the
  // dialog does.
  WritePage(page, data_->Model(), ReportData{&report_.hardware, &report_.software, reveal_}, kDialogPages);
}

}  // namespace ostrel
