// COstrelView: the network window's right pane: the report of the machine
// the tree selected, one page at a time, in a detail grid beside the
// navigation grid, and under them how many machines run each system and how
// many are in each state. A blue band at the top carries the title "System
// Information" with the machine's name; two rounded boxes label the
// counters, with the state colours of the tree beside the state counters.
// Its data belong to the document (ostreldoc.h): the machine list and the
// last report.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <array>

#include "console/core/gui/framecommands.h"
#include "console/core/ostreldoc.h"
#include "console/network/sysinfopages.h"

namespace ostrel {

class FlexGridView;

class COstrelView : public QScrollArea, public CView {
  Q_OBJECT

 public:
  COstrelView(FrameCommands& frame, COstrelDoc& doc, QWidget* parent = nullptr);
  ~COstrelView() override;

  void OnUpdate(int hint) override;
  void OnViewRefresh() override;

  // The navigation grid's click: highlights the page and fills it.
  void ShowPage();

  FlexGridView* Navigation() const { return nav_; }
  FlexGridView* Detail() const { return detail_; }
  const SysInfoCounters& Counters() const { return counters_.Get(); }
  QString Title() const;

 private:
  class Form;
  void ShowCounters();

  FrameCommands& frame_;
  COstrelDoc& doc_;
  Form* form_ = nullptr;
  FlexGridView* nav_ = nullptr;
  FlexGridView* detail_ = nullptr;
  MachineCounters counters_;
  std::array<QLabel*, 11> counterLabels_{};
};

}  // namespace ostrel
