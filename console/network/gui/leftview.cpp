// The network tree's window.
#include "console/network/gui/leftview.h"

#include <QContextMenuEvent>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/core/controls/gui/qtconvert.h"
#include "console/core/framestate.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Each item keeps its node's raw text and image index in these roles; the shown text is a
// converted copy and is never used to find machines.
constexpr int kWireRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr ColorRef kStateGreen = 0x00FF00;
constexpr ColorRef kBlue = 0xFF0000, kBlack = 0x000000, kRed = 0x0000FF;

// Replaces the artwork's kStateGreen pixels with the state colour, so one picture per system
// serves all three states.
QIcon Mapped(Artwork art, ColorRef stateColor) {
  return QIcon(QPixmap::fromImage(MapColors(LoadArtwork(art), {{kStateGreen, stateColor}})));
}

}  // namespace

// Index 0 is the root; 1 to 18 are the six systems, three each in the state order blue, black,
// red; then the other system in black and red, the three query images, and last the other system
// in blue, 25 in all. MachineImage counts on this order.
std::vector<QIcon> BuildTreeImages() {
  constexpr Artwork kSystems[] = {Artwork::TreeWindows95, Artwork::TreeWindows98, Artwork::TreeWindowsNT,
                                  Artwork::TreeWindows2000, Artwork::TreeWindowsME, Artwork::TreeWindowsXP};
  std::vector<QIcon> images;
  images.push_back(ArtworkIcon(Artwork::TreeRoot));
  for (Artwork system : kSystems)
    for (ColorRef state : {kBlue, kBlack, kRed}) images.push_back(Mapped(system, state));
  images.push_back(Mapped(Artwork::TreeOtherSystem, kBlack));
  images.push_back(Mapped(Artwork::TreeOtherSystem, kRed));
  images.push_back(ArtworkIcon(Artwork::TreeQueryRoot));
  images.push_back(ArtworkIcon(Artwork::TreeSavedQuery));
  images.push_back(ArtworkIcon(Artwork::TreeQueryMachine));
  images.push_back(Mapped(Artwork::TreeOtherSystem, kBlue));
  return images;
}

CLeftView::CLeftView(FrameCommands& frame, COstrelDoc& doc, QWidget* parent)
    : QTreeWidget(parent), frame_(frame), doc_(doc) {
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setIconSize(QSize(20, 20));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);  // the model inserts in order
  QPalette white = palette();
  white.setColor(QPalette::Base, Qt::white);
  setPalette(white);
  images_ = BuildTreeImages();
  // A short list or an empty icon is reported, but the view still builds; an item whose index has
  // no icon shows none.
  bool complete = images_.size() == kTreeImageCount;
  for (const QIcon& icon : images_) complete = complete && !icon.isNull();
  if (!complete) frame_.ShowRequestMessage({kTreeImageListFailed, true});
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelChanged(); });
  doc_.AddView(this);
  BuildTree();
}

CLeftView::~CLeftView() { doc_.RemoveView(this); }

// -1 when there is no item.
int CLeftView::ImageOf(const QTreeWidgetItem* item) { return item ? item->data(0, kImageRole).toInt() : -1; }

std::string CLeftView::WireTextOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kWireRole).toByteArray().toStdString() : std::string();
}

QTreeWidgetItem* CLeftView::Insert(const TreeNode& node, QTreeWidgetItem* parent) {
  // A null parent makes a top-level item.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, FromUtf8(Cp1252ToUtf8(node.text)));
  item->setData(0, kWireRole, QByteArray::fromStdString(node.text));
  item->setData(0, kImageRole, node.image);
  // An index outside the image list leaves the item without an icon.
  if (node.image >= 0 && static_cast<std::size_t>(node.image) < images_.size()) item->setIcon(0, images_[node.image]);
  // hasChildren shows the expand mark even on an item with no children; otherwise the mark follows
  // the children it has.
  item->setChildIndicatorPolicy(node.hasChildren ? QTreeWidgetItem::ShowIndicator
                                                 : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  for (const TreeNode& child : node.children) Insert(child, item);
  return item;
}

// The first top-level item whose image marks the network root, or null.
QTreeWidgetItem* CLeftView::NetworkRoot() const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (ImageOf(topLevelItem(i)) == kImageRoot) return topLevelItem(i);
  return nullptr;
}

QTreeWidgetItem* CLeftView::QueryRoot() const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (ImageOf(topLevelItem(i)) == kImageQueryRoot) return topLevelItem(i);
  return nullptr;
}

void CLeftView::BuildTree() {
  // The network branch is inserted first, so it sits above the query branch.
  QTreeWidgetItem* root = Insert(BuildNetworkBranch(doc_.Machines().Entries()), nullptr);
  // A failed read still leaves the query root, and any queries read before the failure, in the
  // tree.
  if (!BuildQueryTree()) frame_.ShowRequestMessage({kQueryTreeFailed, true});
  root->setExpanded(true);
}

bool CLeftView::BuildQueryTree() {
  QueryBranch branch = BuildQueryBranch(KeyedRecordFile(kQueryDataFile));
  Insert(branch.root, nullptr);
  return branch.ok;
}

void CLeftView::OnUpdate(int hint) {
  // The rebuilt tree selects nothing: no report request starts from it.
  const QSignalBlocker quiet(this);
  if (hint == kHintRebuildTree) {
    clear();
    BuildTree();
  } else if (hint == kHintRebuildQueries) {
    // Deleting the query root drops its whole subtree, and deleting null does nothing; the rebuilt
    // branch is appended after the network root.
    delete QueryRoot();
    if (!BuildQueryTree()) frame_.ShowRequestMessage({kQuerySubTreeFailed, true});
  }
  viewport()->update();
}

void CLeftView::OnSelChanged() {
  QTreeWidgetItem* item = currentItem();
  // An item can be current without being selected, so both are checked; only machine items ask for
  // a report.
  if (!item || !item->isSelected() || !IsMachineImage(ImageOf(item))) return;
  std::string name = WireTextOf(item);
  // When the document refuses the machine, the selected name and the views stay as they were.
  if (!doc_.SelectMachine(name)) return;
  doc_.SetSelectedPc(std::move(name));
  // The view shows the new machine's name over an empty page until its report comes.
  doc_.UpdateAllViews(kHintSelectionChanged);
}

bool CLeftView::CanExport() const {
  QTreeWidgetItem* item = currentItem();
  return item && item->isSelected() && ostrel::CanExport(ImageOf(item));
}

std::vector<std::string> CLeftView::ExportSelection() const {
  if (!CanExport()) return {};
  QTreeWidgetItem* item = currentItem();
  // A one-level copy: CollectExportNames looks only at the item and its direct children, so
  // grandchildren are left out. A saved query with three machines gives three names, and a machine
  // gives its own.
  TreeNode node{WireTextOf(item), ImageOf(item), false, {}};
  for (int i = 0; i < item->childCount(); ++i)
    node.children.push_back({WireTextOf(item->child(i)), ImageOf(item->child(i)), false, {}});
  return CollectExportNames(node);
}

void CLeftView::OnViewRefresh() { frame_.PostCommand(ID_REFRESH); }

void CLeftView::OnViewExport() { frame_.ExportMachines(ExportSelection(), this); }

void CLeftView::contextMenuEvent(QContextMenuEvent* event) {
  if (!CanExport()) return;
  auto model = std::make_unique<OwnerMenuModel>();
  // The Export item is grayed, not hidden, when the frame has the command disabled.
  model->AppendItem(frame_.IsCommandEnabled(ID_EXPORT) ? 0 : MF_GRAYED, COwnerMenuItem(ID_EXPORT, "&Export...", 16));
  COwnerMenu menu(std::move(model), window());
  // TrackPopupMenu gives 0 when the menu closes without a choice, so nothing is posted.
  if (unsigned id = menu.TrackPopupMenu(event->globalPos())) frame_.PostCommand(id);
}

}  // namespace ostrel
