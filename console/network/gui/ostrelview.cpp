// The system-information view: its form, grids, counters and painting.
#include "console/network/gui/ostrelview.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "console/core/framestate.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/network/gui/leftview.h"
#include "console/network/gui/reportgrids.h"
#include "console/core/controls/gui/qtconvert.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

QPoint Du(int x, int y) { return DialogPoint(x, y); }
QSize DuSize(int w, int h) { return DialogSize(w, h); }

constexpr char kMachinesBox[] = "                Machines running OS                 ";
constexpr char kStatusBox[] = "                   Machine status                   ";
constexpr ColorRef kBandColor = MakeColorRef(31, 32, 192);
constexpr int kBandWidth = 598;

QFont Tahoma(int points, const QWidget* w) {
  QFont f;
  f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")});
  f.setPixelSize(static_cast<int>(std::lround(points * w->logicalDpiY() / 72.0)));
  f.setWeight(QFont::Bold);
  return f;
}

QLabel* Text(const QString& text, QWidget* parent, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->move(at);
  label->adjustSize();
  return label;
}

}  // namespace

// The form itself: the grids, counters and labels at their places, and the
// bands and boxes painted around them. Its designed size is its least: in a
// larger window the grids take the room, and what lies under them moves
// down with their lower edge.
class COstrelView::Form : public QWidget {
 public:
  explicit Form(COstrelView& view) : QWidget(&view), view_(view) {}

  int BoxTextWidth(const char* text) const { return QFontMetrics(Tahoma(10, this)).horizontalAdvance(text); }
  // A control under the grids, at its place in the designed form.
  void AddBelow(QWidget* w) { below_.push_back({w, w->pos()}); }
  void SetDesignedSize(QSize size) {
    designed_ = size;
    setMinimumSize(size);
    resize(size.expandedTo(this->size()));
    Place();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Place(); }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(kSysButtonFace));
    // The band: a gradient from deep to pale blue, column by column.
    const double start[3] = {31, 32, 192}, end[3] = {176, 200, 240};
    double v[3] = {start[0], start[1], start[2]};
    for (int x = 0; x < kBandWidth; ++x) {
      QColor c(static_cast<int>(std::floor(v[0] + 0.49)), static_cast<int>(std::floor(v[1] + 0.49)),
               static_cast<int>(std::floor(v[2] + 0.49)));
      p.fillRect(x, 0, 1, 40, c);
      p.fillRect(x, 330 + lower_, 1, 8, c);
      for (int i = 0; i < 3; ++i) v[i] += (end[i] - start[i]) / kBandWidth;
    }
    p.setPen(Qt::white);
    p.setFont(Tahoma(11, this));
    p.drawText(QPoint(10, 10 + p.fontMetrics().ascent()), view_.Title());

    // The boxes and the legend sit under the grids.
    p.translate(0, lower_);
    p.setFont(Tahoma(10, this));
    const int w1 = p.fontMetrics().horizontalAdvance(kMachinesBox), w2 = p.fontMetrics().horizontalAdvance(kStatusBox);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(ToQColor(kBandColor));
    p.setPen(ToQColor(kBandColor));
    p.drawRoundedRect(QRect(QPoint(10, 340), QPoint(w1 + 30, 361)), 10, 10);
    p.drawRoundedRect(QRect(QPoint(w1 + 50, 340), QPoint(w1 + w2 + 70, 361)), 10, 10);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::white);
    p.drawText(QPoint(20, 341 + p.fontMetrics().ascent()), kMachinesBox);
    p.drawText(QPoint(w1 + 60, 341 + p.fontMetrics().ascent()), kStatusBox);
    // The tree's state colours beside the state counters.
    p.fillRect(QRect(w1 + 66, 383, 10, 10), QColor(0, 0, 255));
    p.fillRect(QRect(w1 + 66, 400, 10, 10), QColor(0, 0, 0));
    p.fillRect(QRect(w1 + 66, 417, 10, 10), QColor(255, 0, 0));
  }

 private:
  // The grids grow by the room past the designed size; the rest moves down.
  void Place() {
    if (!designed_.isValid()) return;
    const QSize extra = (size() - designed_).expandedTo(QSize(0, 0));
    // The detail grid's right edge closes in on the form's (the designed
    // form may be wider than its grid, for its labels), then follows it.
    const QRect designedGrid(Du(71, 24), DuSize(328, 181));
    const int margin = std::max(Du(1, 0).x(), designed_.width() - designedGrid.right() - 1 - extra.width());
    const int gridWidth = std::max(designedGrid.width(), width() - margin - designedGrid.x());
    if (view_.nav_) view_.nav_->setGeometry(QRect(Du(0, 24), DuSize(71, 181) + QSize(0, extra.height())));
    if (view_.detail_)
      view_.detail_->setGeometry(QRect(designedGrid.topLeft(), QSize(gridWidth, designedGrid.height() + extra.height())));
    for (const auto& [w, at] : below_) w->move(at + QPoint(0, extra.height()));
    if (lower_ != extra.height()) update();
    lower_ = extra.height();
  }

  COstrelView& view_;
  QSize designed_;
  int lower_ = 0;
  std::vector<std::pair<QWidget*, QPoint>> below_;
};

COstrelView::COstrelView(FrameCommands& frame, COstrelDoc& doc, QWidget* parent)
    : QScrollArea(parent), frame_(frame), doc_(doc) {
  form_ = new Form(*this);
  const int w1 = form_->BoxTextWidth(kMachinesBox), w2 = form_->BoxTextWidth(kStatusBox);
  int formWidth = std::max({DuSize(400, 267).width(), w1 + w2 + 80, kBandWidth});

  std::tie(nav_, detail_) = MakeReportGrids(form_, kViewPages);

  // The six systems' pictures, as the tree shows them running.
  const std::vector<QIcon> images = BuildTreeImages();
  const QPoint icons[6] = {Du(17, 222), Du(17, 239), Du(81, 222), Du(81, 239), Du(145, 222), Du(145, 239)};
  for (int s = 0; s < 6; ++s) {
    auto* icon = new QLabel(form_);
    icon->setPixmap(images[static_cast<std::size_t>(1 + 3 * s)].pixmap(20, 20));
    icon->move(icons[s]);
    icon->resize(20, 20);
    form_->AddBelow(icon);
  }
  // The state counters sit to the right of the legend, whatever the face's width.
  const int stateX = std::max(Du(234, 0).x(), w1 + 80), labelX = stateX + Du(23, 0).x();
  const QPoint at[11] = {Du(40, 226),         Du(40, 245),         Du(102, 225),        Du(103, 244),
                         Du(167, 225),        Du(167, 244),        Du(102, 258),        Du(317, 226),
                         {stateX, Du(0, 235).y()}, {stateX, Du(0, 244).y()}, {stateX, Du(0, 254).y()}};
  for (std::size_t i = 0; i < counterLabels_.size(); ++i) counterLabels_[i] = Text(QString(), form_, at[i]);
  // A counter behind its label starts where the label ends, whatever the face.
  for (auto [text, place, counter] : {std::tuple{"Others : ", Du(75, 258), 6}, std::tuple{"Total no of nodes : ", Du(256, 225), 7}}) {
    QLabel* label = Text(QString::fromLatin1(text), form_, place);
    form_->AddBelow(label);
    QLabel* value = counterLabels_[static_cast<std::size_t>(counter)];
    value->move(std::max(value->x(), label->geometry().right() + 1), value->y());
  }
  for (QLabel* counter : counterLabels_) form_->AddBelow(counter);
  int right = 0;
  for (auto [text, y] : {std::pair{"System(s) up and OstrelClient running", 235},
                         std::pair{"System(s) up and OstrelClient not running", 244}, std::pair{"System(s) Down", 254}}) {
    QLabel* label = Text(QString::fromLatin1(text), form_, {labelX, Du(0, y).y()});
    form_->AddBelow(label);
    right = std::max(right, label->geometry().right());
  }
  formWidth = std::max(formWidth, right + 10);
  form_->SetDesignedSize(QSize(formWidth, DuSize(400, 267).height()));

  setWidget(form_);
  // The form fills the pane; past its designed size the grids take the room.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);

  BuildNavigationGrid(nav_->Model(), kViewPages);
  // The page highlighted last time is the one shown again.
  nav_->Model().SetRow(ViewSelectedPage().row);
  nav_->Model().SetCol(ViewSelectedPage().col);
  connect(nav_, &FlexGridView::Click, this, [this] { ShowPage(); });
  ShowCounters();
  doc_.AddView(this);
  ShowPage();
}

COstrelView::~COstrelView() { doc_.RemoveView(this); }

QString COstrelView::Title() const { return FromUtf8(SysInfoTitle(Cp1252ToUtf8(doc_.SelectedPc()))); }

void COstrelView::ShowCounters() {
  const SysInfoCounters& c = counters_.Get();
  const std::string* texts[11] = {&c.windows95,   &c.windows98, &c.windowsNT, &c.windows2000, &c.windowsME, &c.windowsXP,
                                  &c.others,      &c.total,     &c.running,   &c.upNoClient,  &c.down};
  for (std::size_t i = 0; i < counterLabels_.size(); ++i) {
    counterLabels_[i]->setText(FromUtf8(*texts[i]));
    counterLabels_[i]->adjustSize();
  }
}

void COstrelView::ShowPage() {
  const int page = SelectPage(nav_->Model(), ViewSelectedPage());
  ReportData data;
  data.info = doc_.MachineInfo().GetMachineInfo();
  data.software = doc_.MachineInfo().GetSoftwareList();
  data.revealProductKey = doc_.Session().IsLoggedIn();
  WritePage(page, detail_->Model(), data, kViewPages);
}

void COstrelView::OnUpdate(int hint) {
  if (!IsMachineDataHint(hint)) return;
  if (counters_.Update(doc_.Machines())) ShowCounters();
  ShowPage();
  form_->update(0, 0, 600, 40);
}

void COstrelView::OnViewRefresh() { frame_.PostCommand(ID_REFRESH); }

}  // namespace ostrel
