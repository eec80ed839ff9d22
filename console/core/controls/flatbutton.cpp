// The flat bitmap button's state machine and layout.
#include "console/core/controls/flatbutton.h"

#include <algorithm>

namespace ostrel {

// While tracking with a non-flat edge, a move inside changes nothing. Leaving flattens the edge
// and clears pressed, hover and tracking, and asks for a repaint. Otherwise, entering starts
// tracking: sunken if the left button is held, raised if not. A tracked button whose edge went
// flat (after KillFocus or a double click) takes the entry path again on its next move inside.
FlatButtonState::Effect FlatButtonState::MouseMove(bool inside, bool leftDown) {
  if (tracking_ && edge_ != ButtonEdge::Flat) {
    if (inside) return {};
    edge_ = ButtonEdge::Flat;
    pressed_ = hover_ = tracking_ = false;
    return {true, false};
  }
  if (!inside) return {};  // leaving a button it never entered
  tracking_ = true;
  pressed_ = leftDown;
  edge_ = pressed_ ? ButtonEdge::Sunken : ButtonEdge::Raised;
  hover_ = true;
  return {true, false};
}

// Without the focus, the edge is left to SetFocus. pressed_ is set first so that SetFocus, run
// when the focus arrives, sinks it.
FlatButtonState::Effect FlatButtonState::LButtonDown(bool hasFocus) {
  pressed_ = true;
  hover_ = false;
  if (!hasFocus) return {false, true};  // taking the focus sinks it, as it is pressed
  edge_ = ButtonEdge::Sunken;
  return {true, false};
}

// As with LButtonDown: pressed_ is cleared first, so the SetFocus that follows raises the edge.
FlatButtonState::Effect FlatButtonState::LButtonUp(bool hasFocus) {
  pressed_ = false;
  hover_ = true;
  if (!hasFocus) return {false, true};
  edge_ = ButtonEdge::Raised;
  return {true, false};
}

// hover_ is left as it was, unlike in LButtonDown.
FlatButtonState::Effect FlatButtonState::LButtonDblClk(bool hasFocus) {
  pressed_ = true;
  if (!hasFocus) return {false, true};
  // The second click's press leaves it flat; its release raises it again.
  edge_ = ButtonEdge::Flat;
  return {true, false};
}

FlatButtonState::Effect FlatButtonState::SetFocus() {
  edge_ = pressed_ ? ButtonEdge::Sunken : ButtonEdge::Raised;
  focus_ = hover_ = true;
  return {true, false};
}

// tracking_ stays set, so the next move inside starts the button over from the entry path.
FlatButtonState::Effect FlatButtonState::KillFocus() {
  edge_ = ButtonEdge::Flat;
  focus_ = hover_ = false;
  return {true, false};
}

// Sunken and raised swap the highlight and shadow. Flat paints both sides in the face colour,
// which erases the edge drawn before.
EdgeColors ColorsOfEdge(ButtonEdge edge) {
  switch (edge) {
    case ButtonEdge::Sunken: return {kSysButtonShadow, kSysButtonHighlight};
    case ButtonEdge::Raised: return {kSysButtonHighlight, kSysButtonShadow};
    case ButtonEdge::Flat: break;
  }
  return {kSysButtonFace, kSysButtonFace};
}

namespace {

// One direction of PlaceBitmap: the source start, the target start and the length.
struct Span {
  int source, target, length;
};

// Worked example, centred: bitmap 40, start 10, length 20 gives offset 10, source 10, target 10,
// length min(30, 20) = 20. A bitmap of 10 gives offset -5, source 0, target 15, length min(10, 15)
// = 10. Integer division truncates, so an odd difference of -9 gives -4. Not centred, offset is 0
// and the bitmap starts at start. The length never drops below 0.
Span PlaceSpan(int bitmap, int start, int length, bool centre) {
  int offset = centre ? (bitmap - length) / 2 : 0;
  int source = offset > 0 ? offset : 0;
  int target = offset > 0 ? start : start - offset;
  return {source, target, std::max(0, std::min(bitmap - source, start + length - target))};
}

// A disabled button never falls back to its normal bitmap. The hover bitmap shows for focus or
// hover, but only when one exists.
ButtonBitmap ChooseBitmap(const FlatButtonState& state, const FlatButtonInput& in) {
  if (in.disabled) return in.hasDisabled ? ButtonBitmap::Disabled : ButtonBitmap::None;
  if (!in.hasNormal) return ButtonBitmap::None;
  if ((state.Focus() || state.Hover()) && in.hasHover) return ButtonBitmap::Hover;
  return ButtonBitmap::Normal;
}

// None gives a zero size. LookOfButton returns before asking for it.
Size SizeOf(ButtonBitmap bitmap, const FlatButtonInput& in) {
  switch (bitmap) {
    case ButtonBitmap::Normal: return in.normalSize;
    case ButtonBitmap::Hover: return in.hoverSize;
    case ButtonBitmap::Disabled: return in.disabledSize;
    case ButtonBitmap::None: break;
  }
  return {};
}

// Align 2 (bitmap above) puts the caption at the bottom, and 3 at the top. Aligns 0, 1 and any
// other value get a left, vertically centred caption.
CaptionPlacement CaptionFormat(int align, Rect rect) {
  using H = CaptionPlacement::H;
  using V = CaptionPlacement::V;
  switch (align) {
    case 2: return {H::Centre, V::Bottom, rect};
    case 3: return {H::Centre, V::Top, rect};
    default: return {H::Left, V::Centre, rect};
  }
}

// The bitmap by the layout table, and the caption moved to make room for it.
void PlaceByLayout(const FlatButtonInput& in, Size bitmap, Rect content, FlatButtonLook& look) {
  // Case 0 moves the bitmap's room past the caption plus a 5-pixel gap. Case 1 puts the bitmap
  // first and moves the caption right by the bitmap's width plus 5. Case 3 moves the room below
  // the caption. Any other align leaves the default placement.
  Rect room = content;
  switch (in.align) {
    case 0:
      room.left += in.caption.width + 5;
      look.placement = PlaceBitmap(bitmap, room, false, true);
      break;
    case 1:
      look.placement = PlaceBitmap(bitmap, room, false, true);
      look.caption.rect.left += bitmap.width + 5;
      break;
    case 2:
      look.placement = PlaceBitmap(bitmap, room, true, false);
      break;
    case 3:
      room.top += in.caption.height + 5;
      look.placement = PlaceBitmap(bitmap, room, true, false);
      break;
    default:
      break;
  }
}

}  // namespace

BitmapPlacement PlaceBitmap(Size bitmap, Rect rect, bool hCentre, bool vCentre) {
  Span x = PlaceSpan(bitmap.width, rect.left, rect.Width(), hCentre);
  Span y = PlaceSpan(bitmap.height, rect.top, rect.Height(), vCentre);
  return {Rect::At(x.source, y.source, x.length, y.length), Rect::At(x.target, y.target, x.length, y.length)};
}

FlatButtonLook LookOfButton(const FlatButtonState& state, const FlatButtonInput& in) {
  FlatButtonLook look;
  look.edge = state.Edge();
  // A full bitmap on a flat edge skips the first edge, since the bitmap covers the client
  // rectangle.
  look.drawEdge = !(in.fullBitmap && look.edge == ButtonEdge::Flat);
  // The content area is inset 5 pixels left and right and 2 top and bottom.
  Rect content{in.client.left + 5, in.client.top + 2, in.client.right - 5, in.client.bottom - 2};
  // A pressed, enabled button moves its content 1 pixel right and down, keeping its size.
  if (!in.disabled && state.Pressed()) content = Rect::At(content.left + 1, content.top + 1, content.Width(), content.Height());
  look.textColor = state.Focus() ? ColorRef{0xFF0000} : ColorRef{kSysWindowFrame};
  look.embossed = in.disabled;
  look.caption = CaptionFormat(in.align, content);
  look.bitmap = ChooseBitmap(state, in);
  if (look.bitmap == ButtonBitmap::None) return look;
  Size bitmap = SizeOf(look.bitmap, in);
  if (in.fullBitmap) {
    look.placement = PlaceBitmap(bitmap, in.client, false, false);
    // A latched button draws sunken over the bitmap whatever its state.
    look.edgeAfterBitmap = in.latched ? ButtonEdge::Sunken : state.Edge();
    // A flat second edge is skipped, so a flat, unlatched full bitmap gets no edge at all.
    look.edgeAgain = look.edgeAfterBitmap != ButtonEdge::Flat;
    return look;
  }
  PlaceByLayout(in, bitmap, content, look);
  return look;
}

}  // namespace ostrel
