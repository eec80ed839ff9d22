// The network tree's images, branches and export collection.
#include "console/network/networktree.h"

#include <algorithm>
#include <array>

#include "console/core/pclist.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

// Position i here matches the block of tree images starting at 1 + 3 × i.
constexpr std::array<std::string_view, 6> kKnownSystems = {"Windows 95", "Windows 98", "Windows NT",
                                                           "Windows 2000", "Windows ME", "Windows XP"};
// A state's position is its offset within a system's three images.
constexpr std::array<std::uint16_t, 3> kStates = {SYS_CLIENT_RUNNING, SYS_UP_NO_CLIENT, SYS_DOWN};

// A state the server does not send is shown as down.
int StateIndex(std::uint16_t state) {
  auto it = std::find(kStates.begin(), kStates.end(), state);
  return it == kStates.end() ? 2 : static_cast<int>(it - kStates.begin());
}

// upper_bound with a case-insensitive ASCII compare keeps the children sorted; a name equal to an
// existing one goes after it, so duplicates keep the order they arrive in.
void InsertSorted(TreeNode& parent, TreeNode child) {
  auto at = std::upper_bound(parent.children.begin(), parent.children.end(), child,
                             [](const TreeNode& a, const TreeNode& b) { return AsciiICompare(a.text, b.text) < 0; });
  parent.children.insert(at, std::move(child));
}

}  // namespace

// Example: "Windows 98" with SYS_DOWN gives state 2 and system 1, so image 1 + 3 + 2 = 6; a system
// name not in the list takes one of the three other-system images by its state.
int MachineImage(std::string_view osName, std::uint16_t state) {
  const int s = StateIndex(state);
  auto known = std::find(kKnownSystems.begin(), kKnownSystems.end(), osName);
  if (known != kKnownSystems.end()) return 1 + 3 * static_cast<int>(known - kKnownSystems.begin()) + s;
  constexpr int kOther[] = {kImageOtherRunning, kImageOtherUp, kImageOtherDown};
  return kOther[s];
}

// The inverse for images 1 to 18: image 6 gives system (6 - 1) / 3 = 1 and state kStates[5 % 3],
// which is SYS_DOWN.
std::optional<KnownSystemImage> DescribeKnownImage(int image) {
  if (image < 1 || image > 18) return std::nullopt;
  return KnownSystemImage{(image - 1) / 3, kStates[static_cast<std::size_t>((image - 1) % 3)]};
}

bool IsMachineImage(int image) {
  // Machine images are the range up to kImageOtherDown, a machine found by a saved query, and the
  // other system running, which is tested on its own.
  return (image >= 1 && image <= kImageOtherDown) || image == kImageQueryMachine || image == kImageOtherRunning;
}

bool CanExport(int image) { return image == kImageRoot || image == kImageSavedQuery || IsMachineImage(image); }

TreeNode BuildNetworkBranch(const std::vector<MachineEntry>& machines) {
  TreeNode root{kEntireNetwork, kImageRoot, true, {}};
  for (const auto& m : machines) InsertSorted(root, TreeNode{m.name, MachineImage(m.osName, m.state), false, {}});
  return root;
}

QueryBranch BuildQueryBranch(const KeyedRecordFile& file) {
  // ok starts true and turns false on an unreadable file or record; the root is returned either
  // way.
  QueryBranch branch{TreeNode{kQueryRoot, kImageQueryRoot, true, {}}, true};
  std::optional<std::vector<KeyedRecord>> records = file.ReadKeyedRecords();
  if (!records) {
    branch.ok = false;
    return branch;
  }
  for (const KeyedRecord& record : *records) {
    // A saved query: its name, the query record (not needed here) and the
    // names it found, each as a counted string.
    ByteReader r(record.data);
    std::string name = r.str16();
    r.str16();
    std::string result = r.str16();
    // The first malformed record stops the reading; the queries before it stay in the branch.
    if (!r.ok()) {
      branch.ok = false;
      break;
    }
    TreeNode query{std::move(name), kImageSavedQuery, true, {}};
    // Each name that DisplayPcNames gives is sorted into the query as a query machine.
    for (std::string& machine : DisplayPcNames(result))
      InsertSorted(query, TreeNode{std::move(machine), kImageQueryMachine, false, {}});
    InsertSorted(branch.root, std::move(query));
  }
  return branch;
}

std::vector<std::string> CollectExportNames(const TreeNode& item) {
  std::vector<std::string> names;
  // A machine gives its own name; the root or a saved query gives the names of its machine
  // children; anything else gives none.
  if (IsMachineImage(item.image)) {
    names.push_back(item.text);
  } else if (item.image == kImageRoot || item.image == kImageSavedQuery) {
    for (const auto& child : item.children)
      if (IsMachineImage(child.image)) names.push_back(child.text);
  }
  return names;
}

}  // namespace ostrel
