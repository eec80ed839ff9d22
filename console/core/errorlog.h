// Placeholder until the error log lands.
#pragma once
#include <string_view>
namespace ostrel {
void WriteErrorLog(std::string_view message, int code);
void EmptyErrorLog();
}
