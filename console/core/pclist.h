// PC-name lists: one string of machine names, each followed by ";" (or
// separated by it), as query results, saved queries and the lists of PCs
// that hold a product carry them. One splitter serves every list the
// console shows; the stored text keeps its own form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The names in the list, in order: blanks around each name trimmed, empty
// names skipped, a last name without its ";" kept.
std::vector<std::string> SplitPcList(std::string_view list);

// The list with every name followed by exactly one ";" (runs of ";"
// collapsed, one added at the end); an empty list stays empty.
std::string TerminatePcList(std::string_view list);

// A machine name as the console shows it: lower case with an upper-case
// first letter (ASCII only).
std::string DisplayPcName(std::string_view name);
// The names of the list as the console shows them.
std::vector<std::string> DisplayPcNames(std::string_view list);

}  // namespace ostrel
