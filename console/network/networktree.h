// The network window's tree as plain data: the image of every item, which
// also tells its kind; the "Entire Network" branch built from the machine
// list; the "Query" branch built from the saved queries of "QueryData"; and
// which items may be exported and what an export of them collects.
//
// Images (20 x 20, the state colours are blue 0x1004, black 0x4001, red
// 0x4002): 0 the root; 1-18 the six known systems ("Windows 95", "Windows
// 98", "Windows NT", "Windows 2000", "Windows ME", "Windows XP", compared
// exactly) in the three states; 19, 20 any other system up without its
// console and down; 21 the "Query" root; 22 a saved query; 23 a machine a
// saved query found; 24 any other system with its console running (every
// Linux console names its own system). Machines of other systems are
// machines like the others: they are selected, asked for and exported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/machinelist.h"
#include "console/core/recordfile.h"

namespace ostrel {

enum TreeImage : int {
  kImageRoot = 0,
  kImageOtherUp = 19,
  kImageOtherDown = 20,
  kImageQueryRoot = 21,
  kImageSavedQuery = 22,
  kImageQueryMachine = 23,
  kImageOtherRunning = 24,
  kTreeImageCount = 25,
};

inline constexpr char kEntireNetwork[] = "Entire Network";
inline constexpr char kQueryRoot[] = "Query";

inline constexpr char kTreeImageListFailed[] = "Unable to create the Tree Image list.";
inline constexpr char kQueryTreeFailed[] = "Unable to build query tree.";
inline constexpr char kQuerySubTreeDeleteFailed[] = "Unable to delete query sub tree.";
inline constexpr char kQuerySubTreeFailed[] = "Unable to build query sub tree.";

// The image of a machine of the system in the state.
int MachineImage(std::string_view osName, std::uint16_t state);
// Which of the six known systems an image 1-18 shows (0-5), and its state;
// none for any other image.
struct KnownSystemImage {
  int system;
  std::uint16_t state;
};
std::optional<KnownSystemImage> DescribeKnownImage(int image);

// A machine of the network or of a saved query: selecting it asks for its report.
bool IsMachineImage(int image);
// The root, a machine or a saved query: "&Action/&Export..." and the context
// menu are offered for it.
bool CanExport(int image);

// One item; texts are wire text (Windows-1252). Children are sorted as the
// tree shows them (ASCII case folded, ties in insertion order).
struct TreeNode {
  std::string text;
  int image = 0;
  bool hasChildren = false;
  std::vector<TreeNode> children;
};

// "Entire Network" with every machine of the list.
TreeNode BuildNetworkBranch(const std::vector<MachineEntry>& machines);

// "Query" with each saved query and the machines it found. A record that
// cannot be read stops the walk: `ok` is false and the branch holds what
// was read before it.
struct QueryBranch {
  TreeNode root;
  bool ok = true;
};
QueryBranch BuildQueryBranch(const KeyedRecordFile& file);

// What an export of the item collects: the item's own name for a machine;
// for the root or a saved query, its machines in tree order.
std::vector<std::string> CollectExportNames(const TreeNode& item);

}  // namespace ostrel
