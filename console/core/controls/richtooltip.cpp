// The rich tooltip's tools, timing, width search and geometry.
#include "console/core/controls/richtooltip.h"

#include <cmath>

namespace ostrel {

void ToolTipTool::AddFaceName(std::string face) {
  // The name is cut to kToolTipFaceNameMax bytes.
  if (face.size() > kToolTipFaceNameMax) face.resize(kToolTipFaceNameMax);
  m_items.push_back({ToolTipItem::FaceName, std::move(face), 0});
}

// ---- Tools -------------------------------------------------------------------------

void ToolTipLogic::AddTool(ToolWindow window, Rect rectInOwner, unsigned id, std::vector<ToolTipItem> items) {
  // Duplicates are kept; ToolAt returns the earliest one.
  tools_.push_back(ToolTipTool{id, window, rectInOwner, std::move(items)});
}

void ToolTipLogic::DelTool(ToolWindow window, unsigned id) {
  // The search runs from the back, so only the last matching tool added is removed.
  for (int i = static_cast<int>(tools_.size()) - 1; i >= 0; --i) {
    const ToolTipTool& tool = tools_[static_cast<std::size_t>(i)];
    if (tool.m_nID != id || tool.m_pWnd != window) continue;
    // Deleting the shown tool hides the tip and stops its timers first.
    if (shown_ == i) Pop();
    if (suppressed_ == i) suppressed_ = -1;
    // The indices after it move down with the array.
    if (shown_ > i) --shown_;
    if (suppressed_ > i) --suppressed_;
    tools_.erase(tools_.begin() + i);
    return;
  }
}

void ToolTipLogic::SetToolRect(ToolWindow window, unsigned id, Rect rectInOwner) {
  for (ToolTipTool& tool : tools_) {
    if (tool.m_nID == id && tool.m_pWnd == window) {
      tool.m_rect = rectInOwner;
      return;
    }
  }
}

// The first tool in registration order whose rectangle holds the point and whose window passes the
// visible test.
int ToolTipLogic::ToolAt(Point inOwner, const std::function<bool(ToolWindow)>& visible) const {
  for (std::size_t i = 0; i < tools_.size(); ++i)
    if (tools_[i].m_rect.Contains(inOwner) && visible(tools_[i].m_pWnd)) return static_cast<int>(i);
  return -1;
}

// ---- Timing --------------------------------------------------------------------------

void ToolTipLogic::StartTimer(int timer, int ms) {
  // running_ lets KillTimer skip the host for timers that were never started or have already been
  // stopped.
  running_[static_cast<std::size_t>(timer)] = true;
  host_.StartTimer(timer, ms);
}

void ToolTipLogic::KillTimer(int timer) {
  if (!running_[static_cast<std::size_t>(timer)]) return;
  running_[static_cast<std::size_t>(timer)] = false;
  host_.KillTimer(timer);
}

void ToolTipLogic::MouseMove(int tool) {
  if (tool >= 0) {
    // Every move restarts the rest delay; the suppressed tool waits for the
    // cursor to leave it.
    if (tool != suppressed_) StartTimer(kTimerShow, m_nInitialDelay);
    return;
  }
  // Leaving every tool clears the suppression, so the same tool can show again on the next rest.
  suppressed_ = -1;
  Pop();
}

void ToolTipLogic::LButtonDown(int tool) {
  // A click suppresses the tool under the cursor until the cursor leaves it; a click off every
  // tool suppresses nothing.
  suppressed_ = tool;
  Pop();
}

void ToolTipLogic::OtherClickOrKey() {
  if (shown_ >= 0) suppressed_ = shown_;
  Pop();
}

void ToolTipLogic::OnTimer(int timer, int toolUnderCursor) {
  // Timers are treated as one-shot: each is stopped before its work, and kTimerCheck re-arms
  // itself.
  KillTimer(timer);
  switch (timer) {
    case kTimerShow:
      ShowTool(toolUnderCursor);
      break;
    case kTimerAutoPop:
      // After an auto-pop, the tool stays hidden until the cursor leaves it.
      suppressed_ = shown_;
      Pop();
      break;
    case kTimerCheck:
      // The owner sees no mouse messages once the cursor has left it.
      if (shown_ < 0) break;
      if (toolUnderCursor < 0) Pop();
      else StartTimer(kTimerCheck, kTipCheckInterval);
      break;
    default:
      break;
  }
}

void ToolTipLogic::ShowTool(int tool) {
  // A suppressed tool never shows. Any other call clears the suppression, even one with no tool.
  if (!active_ || tool == suppressed_) return;
  suppressed_ = -1;
  if (tool < 0 || tool == shown_) return;
  // If the host declines, the state stays as it was and no timers start.
  if (!host_.ShowTip(tool)) return;
  shown_ = tool;
  // With kTipNeverPops set, any running auto-pop timer is stopped instead of started.
  if (m_dwStyle & kTipNeverPops) KillTimer(kTimerAutoPop);
  else StartTimer(kTimerAutoPop, m_nAutoPop);
  StartTimer(kTimerCheck, kTipCheckInterval);
}

void ToolTipLogic::Pop() {
  host_.HideTip();
  shown_ = -1;
  for (int timer : {kTimerShow, kTimerAutoPop, kTimerCheck}) KillTimer(timer);
}

// ---- Sizing ------------------------------------------------------------------------

std::optional<Size> ChooseTipMeasure(const std::vector<TipMeasure>& measures) {
  // The measures run from widest to narrowest. The pick is the last one before the first height
  // change, the narrowest that keeps the widest's line count. Example: widths 300, 200, 100 with
  // heights 20, 20, 40 give 200 × 21. If every height matches, the first is taken.
  if (measures.empty()) return std::nullopt;
  std::size_t pick = 0;
  for (std::size_t i = 1; i < measures.size(); ++i) {
    if (measures[i].height != measures[0].height) {
      pick = i - 1;
      break;
    }
  }
  return Size{measures[pick].width, measures[pick].height + 1};
}

namespace {

std::optional<Size> MeasureDown(int from, int step, const std::function<TipMeasure(int)>& measure) {
  std::vector<TipMeasure> measures;
  // Example: from 1280 in steps of 100 gives 1280, 1180, … 180. A start below the step gives no
  // widths and so nullopt.
  for (int width = from; width >= step; width -= step) measures.push_back(measure(width));
  return ChooseTipMeasure(measures);
}

}  // namespace

std::optional<Size> SearchTipWidth(int desktopWidth, int maxTipWidth, const std::function<TipMeasure(int)>& measure) {
  auto coarse = MeasureDown(desktopWidth, 100, measure);
  if (!coarse) return std::nullopt;
  // The second pass steps by 10 down from the coarse pick: 380, 370, … 10.
  auto fine = MeasureDown(coarse->width, 10, measure);
  if (!fine) return coarse;
  // Past the cap, the height is measured again at the cap and, unlike ChooseTipMeasure's result,
  // gets no extra pixel.
  if (fine->width > maxTipWidth) {
    TipMeasure cut = measure(maxTipWidth);
    return Size{maxTipWidth, cut.height};
  }
  return fine;
}

TipBox TipBoxFor(Size layout, TipMargins margins, int borderWidth, unsigned style, int cornerWidth, int cornerHeight) {
  bool rounded = (style & kTipRounded) != 0;
  int shadow = (style & kTipShadow) ? kTipShadowWidth : 0;
  Size edit{layout.width + 2, layout.height + 2};
  TipBox box;
  // Example: a 200 × 40 layout, zero margins, a border of 1, no shadow and rounded corners with cw
  // 16: 202 + 2 + 4 = 208.
  box.window.width = edit.width + margins.left + margins.right + 2 * borderWidth + shadow + (rounded ? cornerWidth / 4 : 0);
  box.window.height = edit.height + margins.top + margins.bottom + 2 * borderWidth + shadow + (rounded ? cornerHeight / 4 : 0);
  // With rounded corners the content moves in by an eighth of the corner size, 2 pixels for 16.
  int x = margins.left + borderWidth + (rounded ? cornerWidth / 8 : 0);
  int y = margins.top + borderWidth + (rounded ? cornerHeight / 8 : 0);
  box.content = Rect::At(x, y, edit.width, edit.height);
  return box;
}

Point TipPosition(Point cursor, Size box, Rect desktop) {
  Point p{cursor.x + 3, cursor.y + 32};
  // Flipped above the cursor, the box's bottom lands at cursor.y + 16. Neither axis is clamped at
  // the desktop's top or left.
  if (p.y + box.height > desktop.bottom) p.y -= box.height + 16;
  // Flipped left, the box's right edge lands at cursor.x.
  if (p.x + box.width > desktop.right) p.x -= box.width + 3;
  return p;
}

// ---- Painting ----------------------------------------------------------------------

Rect TipFrameRect(Size window, unsigned style) {
  int shadow = (style & kTipShadow) ? kTipShadowWidth : 0;
  // The shadow's strip at the right and bottom is left outside the frame.
  return Rect{0, 0, window.width - shadow, window.height - shadow};
}

double AngleOnEllipse(Rect box, Point p) {
  double cx = (box.left + box.right) / 2.0;
  double cy = (box.top + box.bottom) / 2.0;
  // The y difference is flipped because screen y grows downwards. A point right of the centre
  // gives 0 and one above it gives 90; negative results move into 0–360.
  double degrees = std::atan2(cy - p.y, p.x - cx) * 180.0 / M_PI;
  return degrees < 0 ? degrees + 360.0 : degrees;
}

namespace {

// The lines of a layer end one pixel short of the given end point.
TipLine Horizontal(int x1, int x2, int y) { return {{x1, y}, {x2 - 1, y}}; }
TipLine Vertical(int x, int y1, int y2) { return {{x, y1}, {x, y2 - 1}}; }

ShadowLayer Layer(ColorRef color, TipLine bottom, TipLine right, Rect arcBox, Point from, Point to, int pen) {
  ShadowLayer layer{color, bottom, right, arcBox, 0, 0, pen};
  layer.startDegrees = AngleOnEllipse(arcBox, from);
  double end = AngleOnEllipse(arcBox, to);
  // The counter-clockwise span from start to end, from 0 up to but not including 360.
  layer.spanDegrees = std::fmod(end - layer.startDegrees + 360.0, 360.0);
  return layer;
}

}  // namespace

// Three layers, each one pixel further out and lighter, drawn with pens 2, 2 and 1. Each arc runs
// across the bottom-right corner. For the first layer, its start point lies straight below the
// ellipse's centre (270°) and its end point straight right (0°), a span of 90.
std::array<ShadowLayer, 3> ShadowLayers(Rect f, int cw, int ch) {
  const int L = f.left, T = f.top, R = f.right, B = f.bottom;
  return {
      Layer(0x8D8D8D, Horizontal(L + cw / 2 + 1, R + 2 - cw / 2, B), Vertical(R, T + ch / 2 + 1, B - ch / 2),
            Rect{R + 1 - cw, B + 1 - ch, R + 1, B + 1}, {R + 1 - cw / 2, B + 1}, {R + 1, B + 1 - ch / 2}, 2),
      Layer(0xACACAC, Horizontal(L + cw / 16 + cw / 2 + 2, R + 3 - cw / 2, B + 1),
            Vertical(R + 1, T + ch / 16 + ch / 2 + 2, B + 1 - ch / 2), Rect{R + 3 - cw, B + 3 - ch, R + 2, B + 2},
            {R + 3 - cw / 2, B + 2}, {R + 2, B + 2 - ch / 2}, 2),
      Layer(0xB6B6B6, Horizontal(L + 2 * (cw / 16) + cw / 2 + 3, R + 3 - cw / 2, B + 2),
            Vertical(R + 2, T + 2 * (ch / 16) + ch / 2 + 3, B + 2 - ch / 2), Rect{R + 4 - cw, B + 4 - ch, R + 2, B + 2},
            {R + 4 - cw / 2, B + 3}, {R + 3, B + 3 - ch / 2}, 1),
  };
}

}  // namespace ostrel
