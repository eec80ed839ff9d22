// CLeftView: the network window's tree: "Entire Network" with every machine
// of the main frame's machine list, each with the image of its system and
// state, and "Query" with the saved queries and the machines they found.
// Selecting a machine asks the server for its report; F5 refreshes the
// machine list; a right click offers the export of the selection.
#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

#include "console/core/gui/framecommands.h"
#include "console/core/ostreldoc.h"
#include "console/network/networktree.h"

namespace ostrel {


// The tree's 25 images, in the order of their indexes (networktree.h).
std::vector<QIcon> BuildTreeImages();

class CLeftView : public QTreeWidget, public CView {
  Q_OBJECT

 public:
  CLeftView(FrameCommands& frame, COstrelDoc& doc, QWidget* parent = nullptr);
  ~CLeftView() override;

  void OnUpdate(int hint) override;
  void OnViewRefresh() override;
  // "&Action/&Export...": the export options for the selection.
  void OnViewExport() override;

  // An item is selected that can be exported.
  bool CanExport() const;
  // What an export of the selection collects (wire texts), for the
  // export's options dialog.
  std::vector<std::string> ExportSelection() const;

  // The item's image index and wire text.
  static int ImageOf(const QTreeWidgetItem* item);
  static std::string WireTextOf(const QTreeWidgetItem* item);
  QTreeWidgetItem* NetworkRoot() const;
  QTreeWidgetItem* QueryRoot() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildTree();
  bool BuildQueryTree();
  QTreeWidgetItem* Insert(const TreeNode& node, QTreeWidgetItem* parent);
  void OnSelChanged();

  FrameCommands& frame_;
  COstrelDoc& doc_;
  std::vector<QIcon> images_;
};

}  // namespace ostrel
