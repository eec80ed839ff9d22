// PC-name lists, in the two grammars the console meets them in:
//
// - Stored lists: one string of machine names, each followed by ";" (or
//   separated by it), as query results, saved queries and the lists of PCs
//   that hold a product carry them. One splitter serves every such list the
//   console shows; the stored text keeps its own form.
// - Typed recipients: the form in which a note names its recipients,
//   machine names each followed by ";", typed with ";", "," or blanks
//   between them. Names are compared whole and without regard to ASCII
//   case, so that "pc1" is never taken for part of "pc10". The Send To
//   dialog's normalisation lives here, and the source of the names the PC
//   picker offers.
#pragma once

#include <functional>
#include <optional>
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

// The names of a list or of typed text: split at ";", "," and blanks, empty
// names skipped, a name repeated in other letter case kept once, at its
// first place.
std::vector<std::string> SplitPcNames(std::string_view text);
// Each name followed by ";".
std::string JoinPcNames(const std::vector<std::string>& names);
// The list without the names of `remove`.
std::string RemovePcNames(std::string_view list, std::string_view remove);

// The lists the Send To dialog hands on: lower case, each name once, the To
// names left out of Cc. None when To holds no name.
struct SendToLists {
  std::string to;
  std::string cc;
};
std::optional<SendToLists> NormaliseSendTo(std::string_view toText, std::string_view ccText);

// A name with its first letter in upper case and the rest as it is (unlike
// DisplayPcName, which lowers the rest): notes show their senders so.
std::string CapitalisedPcName(std::string_view name);

// The machines the server can deliver to (wire text); the PC picker offers
// these.
class PcNameSource {
 public:
  using Arrived = std::function<void(std::optional<std::vector<std::string>> names)>;
  virtual ~PcNameSource() = default;
  // The machines of the list fetched last in this session; none while no
  // list has been fetched.
  virtual std::optional<std::vector<std::string>> PcNames() const = 0;
  // Asks the server for the list off the user-interface thread; `arrived`
  // runs on that thread with its names, or none when it could not be had.
  virtual void FetchPcNames(Arrived arrived) = 0;
};

}  // namespace ostrel
