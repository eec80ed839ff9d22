// The message box of a failed user command (UI thread only): the message,
// then "Error Code = %d" on a second line, captioned with the product name.
#pragma once

#include <string_view>

class QWidget;

namespace ostrel {

inline constexpr char kProductName[] = "Ostrel";

void ShowErrorBox(std::string_view message, int code, QWidget* parent = nullptr);

}  // namespace ostrel
