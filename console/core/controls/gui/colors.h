// The one place where the controls' 0x00BBGGRR colours become screen
// colours: plain values channel by channel, the desktop's theme colours
// (SystemColor) from the application's palette.
#pragma once

#include <QColor>

#include "console/core/colorref.h"

namespace ostrel {

QColor ToQColor(ColorRef color);
ColorRef FromQColor(const QColor& color);

}  // namespace ostrel
