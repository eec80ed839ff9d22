// COstrelDoc: what the network window's panes (and later the licence
// window) share: the machine the tree selected, and the update hints that
// rebuild them. The document keeps no file.
//
// Hints: 1 the whole tree is rebuilt; 2 its saved-query branch is rebuilt;
// 3 a machine list or machine report arrived, or the selection changed.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace ostrel {

inline constexpr int kHintRebuildTree = 1;
inline constexpr int kHintRebuildQueries = 2;
inline constexpr int kHintMachineData = 3;

// A pane of a window over the document.
class CView {
 public:
  virtual ~CView() = default;
  virtual void OnUpdate(int hint) = 0;
  // F5 in this pane.
  virtual void OnViewRefresh() {}
  // "&Action/&Export..." in this pane.
  virtual void OnViewExport() {}
};

class COstrelDoc {
 public:
  // The machine whose report was last asked for (wire text); empty after a
  // machine-list refresh.
  const std::string& SelectedPc() const { return selectedPc_; }
  void SetSelectedPc(std::string name) { selectedPc_ = std::move(name); }

  void AddView(CView* view) { views_.push_back(view); }
  void RemoveView(CView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }
  bool HasViews() const { return !views_.empty(); }

  void UpdateAllViews(int hint) {
    // A view may go while the others update: walk a copy.
    std::vector<CView*> views = views_;
    for (CView* v : views)
      if (std::find(views_.begin(), views_.end(), v) != views_.end()) v->OnUpdate(hint);
  }

 private:
  std::string selectedPc_;
  std::vector<CView*> views_;
};

}  // namespace ostrel
