// Colours as the console keeps them in its profile, records and on the wire:
// 0x00BBGGRR values. The controls' decisions work on these; the windows
// turn them into screen colours in one place (gui/colorref.h).
#pragma once

#include <cstdint>

namespace ostrel {

using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(int red, int green, int blue) {
  return static_cast<ColorRef>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

// Colours of the desktop's theme rather than fixed values. They carry a high
// byte no plain 0x00BBGGRR colour has, so a control's settings can hold
// either; the windows resolve them from the style's palette when they draw.
enum SystemColor : ColorRef {
  kSysMenu = 0x80000001,          // a menu's background
  kSysButtonFace = 0x80000002,    // face of a push button
  kSysButtonShadow = 0x80000003,  // dark edge of a raised or sunken frame
  kSysButtonHighlight = 0x80000004,  // light edge of a raised or sunken frame
  kSysWindowFrame = 0x80000005,   // text of a button without the focus
};

constexpr bool IsSystemColor(ColorRef c) { return (c & 0xFF000000) != 0; }

}  // namespace ostrel
