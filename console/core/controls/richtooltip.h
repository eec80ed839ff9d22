// The rich tooltip's decisions: the content items an owner collects for a
// tool, the registry of tools (a window, a rectangle in the owner's
// coordinates, an id), which tool is under the cursor, when a tip shows and
// hides (the rest delay, the auto-pop, the half-second check, suppression
// after a click or a key), the width search that finds the narrowest box
// keeping the content's line count, where the tip opens, and the geometry of
// its rounded frame and soft shadow. The window over it lays the content out
// and paints.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/colorref.h"
#include "console/core/controls/geometry.h"

namespace ostrel {

// One piece of a tip's content, applied in order at the end of the text.
struct ToolTipItem {
  enum Type { Text = 0, Bold = 3, FaceName = 7, FontSize = 8, Bullet = 9 };
  Type type = Text;
  std::string text;  // Text: inserted as plain text (UTF-8); FaceName: the face
  int value = 0;     // Bold, Bullet: on (1) or off (0); FontSize: points
};

// The longest face name a tip keeps.
inline constexpr std::size_t kToolTipFaceNameMax = 31;
// A bulleted paragraph: the bullet this far in, the text this far further.
inline constexpr int kBulletIndentTwips = 200;
inline constexpr int kBulletOffsetTwips = 320;

// A window of the owner, as the tooltip's plain logic knows it.
using ToolWindow = const void*;

// A registered tool; also the owner's builder of a tool's content.
struct ToolTipTool {
  unsigned m_nID = 0;
  ToolWindow m_pWnd = nullptr;
  Rect m_rect;  // in the owner's client coordinates
  std::vector<ToolTipItem> m_items;

  void AddText(std::string text) { m_items.push_back({ToolTipItem::Text, std::move(text), 0}); }
  void AddBold(bool on) { m_items.push_back({ToolTipItem::Bold, {}, on ? 1 : 0}); }
  void AddFaceName(std::string face);  // cut to kToolTipFaceNameMax bytes
  void AddFontSize(int points) { m_items.push_back({ToolTipItem::FontSize, {}, points}); }
  void AddBullet(bool on) { m_items.push_back({ToolTipItem::Bullet, {}, on ? 1 : 0}); }
  void RemoveAllItems() { m_items.clear(); }
};

// Style bits given to Create; every owner passes all three.
inline constexpr unsigned kTipNeverPops = 0x1;
inline constexpr unsigned kTipShadow = 0x10000;
inline constexpr unsigned kTipRounded = 0x20000;
inline constexpr unsigned kTipStandardStyle = kTipNeverPops | kTipShadow | kTipRounded;

// The timers of a tooltip.
enum ToolTipTimer { kTimerShow = 1, kTimerAutoPop = 2, kTimerCheck = 3 };
inline constexpr int kTipCheckInterval = 500;

// What the tip window does when the logic says so.
class ToolTipHost {
 public:
  virtual ~ToolTipHost() = default;
  virtual void StartTimer(int timer, int ms) = 0;  // (re)starts it
  virtual void KillTimer(int timer) = 0;
  // Shows the tip of a tool; false when it cannot (its window is hidden, or
  // the foreground window is neither the owner nor holds the tool).
  virtual bool ShowTip(int tool) = 0;
  virtual void HideTip() = 0;
};

class ToolTipLogic {
 public:
  explicit ToolTipLogic(ToolTipHost& host) : host_(host) {}

  unsigned m_dwStyle = 0;
  int m_nInitialDelay = 500;
  int m_nAutoPop = 8000;

  // ---- Tools
  void AddTool(ToolWindow window, Rect rectInOwner, unsigned id, std::vector<ToolTipItem> items);
  // Removes the last tool registered with this id on this window.
  void DelTool(ToolWindow window, unsigned id);
  // Moves the first tool with this id on this window.
  void SetToolRect(ToolWindow window, unsigned id, Rect rectInOwner);
  const std::vector<ToolTipTool>& Tools() const { return tools_; }
  // The first tool, in registration order, whose rectangle holds the point
  // (owner coordinates) and whose window is visible; -1 for none.
  int ToolAt(Point inOwner, const std::function<bool(ToolWindow)>& visible) const;

  // ---- What happens, by the tool under the cursor (-1 for none)
  void Activate(bool on) { active_ = on; }
  bool Active() const { return active_; }
  void MouseMove(int tool);
  void LButtonDown(int tool);
  void OtherClickOrKey();  // other buttons, double clicks and keys
  void OnTimer(int timer, int toolUnderCursor);
  void Pop();

  int ShownTool() const { return shown_; }
  int SuppressedTool() const { return suppressed_; }

 private:
  void StartTimer(int timer, int ms);
  void KillTimer(int timer);
  void ShowTool(int tool);

  ToolTipHost& host_;
  std::vector<ToolTipTool> tools_;
  bool active_ = false;
  int suppressed_ = -1;
  int shown_ = -1;
  std::array<bool, 4> running_{};
};

// ---- Sizing ------------------------------------------------------------------------

// One trial of the layout: the width the content was laid out at and the
// height it took.
struct TipMeasure {
  int width = 0;
  int height = 0;
};

// Among measures taken widest first: the narrowest that keeps the height of
// the widest (the one before the first whose height differs), else the
// first; its height + 1. None without measures.
std::optional<Size> ChooseTipMeasure(const std::vector<TipMeasure>& measures);

// The width search: 100-pixel steps down from the desktop's width, then
// 10-pixel steps from the width found, then cut to maxTipWidth (measured
// again there). `measure` lays the content out at a width.
std::optional<Size> SearchTipWidth(int desktopWidth, int maxTipWidth, const std::function<TipMeasure(int)>& measure);

struct TipMargins {
  int left = 1, top = 1, right = 1, bottom = 1;
};

// The window's size for content laid out at `layout`, and where the content
// goes in it: the content gets 2 more each way, then the margins and the
// border on both sides, the shadow, and a quarter of the corner with rounded
// corners (the content moved in by an eighth).
struct TipBox {
  Size window;
  Rect content;
};
TipBox TipBoxFor(Size layout, TipMargins margins, int borderWidth, unsigned style, int cornerWidth, int cornerHeight);

// Where the tip opens: 3 pixels right of and 32 below the cursor, moved
// above it (by its height + 16) or left of it (by its width + 3) where it
// would pass the desktop's bottom or right edge.
Point TipPosition(Point cursor, Size box, Rect desktop);

// ---- Painting ----------------------------------------------------------------------

inline constexpr int kTipShadowWidth = 3;

// A one-pixel line from one point to the other, both ends drawn.
struct TipLine {
  Point from, to;
};

// One step of the shadow: a line along the bottom, one down the right side,
// and an arc round the bottom-right corner: part of the ellipse in `arcBox`
// from startDegrees, counter-clockwise by spanDegrees (0 is 3 o'clock).
struct ShadowLayer {
  ColorRef color = 0;
  TipLine bottom, right;
  Rect arcBox;
  double startDegrees = 0;
  double spanDegrees = 0;
  int arcPenWidth = 1;
};

// The frame rectangle (the window less the shadow) and the three layers,
// darkest first.
Rect TipFrameRect(Size window, unsigned style);
std::array<ShadowLayer, 3> ShadowLayers(Rect frame, int cornerWidth, int cornerHeight);

// The angle in degrees (counter-clockwise from 3 o'clock, from 0 up to 360)
// of a point seen from the centre of an ellipse's box.
double AngleOnEllipse(Rect box, Point p);

}  // namespace ostrel
