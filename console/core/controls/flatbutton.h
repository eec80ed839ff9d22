// The flat bitmap button's decisions: its edge state as the mouse and the
// focus come and go (flat, raised while the mouse is over it or it has the
// focus, sunken while pressed), which of its bitmaps shows, and where the
// bitmap and the caption go in each of the four layouts. The widget feeds it
// its events and paints what it says.
#pragma once

#include "console/core/colorref.h"
#include "console/core/controls/geometry.h"

namespace ostrel {

enum class ButtonEdge { Flat, Sunken, Raised };

class FlatButtonState {
 public:
  struct Effect {
    bool repaint = false;
    bool takeFocus = false;  // the button asks for the keyboard focus
  };

  // The mouse moved over the button (inside) or out of it; leftDown: the
  // left button is held.
  Effect MouseMove(bool inside, bool leftDown);
  Effect LButtonDown(bool hasFocus);
  Effect LButtonUp(bool hasFocus);
  Effect LButtonDblClk(bool hasFocus);
  Effect SetFocus();
  Effect KillFocus();

  ButtonEdge Edge() const { return edge_; }
  bool Hover() const { return hover_; }
  bool Focus() const { return focus_; }
  bool Pressed() const { return pressed_; }
  bool Tracking() const { return tracking_; }

 private:
  ButtonEdge edge_ = ButtonEdge::Flat;
  bool hover_ = false;
  bool focus_ = false;
  bool pressed_ = false;
  bool tracking_ = false;
};

// Which bitmap a button shows.
enum class ButtonBitmap { None, Normal, Hover, Disabled };

struct FlatButtonInput {
  Rect client;
  int align = 0;  // 0 bitmap right of the caption, 1 left of it, 2 above it, 3 below it
  bool fullBitmap = false;  // the bitmap fills the button from its top-left corner
  bool latched = false;     // with fullBitmap: drawn sunken whatever the state
  bool disabled = false;
  bool hasNormal = false, hasHover = false, hasDisabled = false;
  Size normalSize, hoverSize, disabledSize;
  Size caption;  // the caption's size on one line
};

struct CaptionPlacement {
  enum class H { Left, Centre } h = H::Left;
  enum class V { Top, Centre, Bottom } v = V::Centre;
  Rect rect;
};

// A bitmap copied into a rectangle: the part of the bitmap (source) and
// where it lands (target), of the same size.
struct BitmapPlacement {
  Rect source;
  Rect target;
};

struct FlatButtonLook {
  // The edges drawn over the client rectangle, in order (the second only
  // with a full bitmap, over it); Flat with erase draws the face colour.
  ButtonEdge edge = ButtonEdge::Flat;
  bool drawEdge = true;
  bool edgeAgain = false;
  ButtonEdge edgeAfterBitmap = ButtonEdge::Flat;

  ButtonBitmap bitmap = ButtonBitmap::None;
  BitmapPlacement placement;
  CaptionPlacement caption;
  ColorRef textColor = kSysWindowFrame;
  bool embossed = false;  // disabled: highlight 1 pixel right and down, then shadow
};

FlatButtonLook LookOfButton(const FlatButtonState& state, const FlatButtonInput& in);

// The two colours of an edge: top and left, then bottom and right.
struct EdgeColors {
  ColorRef topLeft;
  ColorRef bottomRight;
};
EdgeColors ColorsOfEdge(ButtonEdge edge);

// Places a bitmap in a rectangle, centred in the directions asked: a bitmap
// larger than the rectangle is cropped evenly, a smaller one moved in; in a
// direction not centred it starts at the rectangle's edge. Only the
// bitmap's own pixels are copied.
BitmapPlacement PlaceBitmap(Size bitmap, Rect rect, bool hCentre, bool vCentre);

}  // namespace ostrel
