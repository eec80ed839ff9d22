// COwnerMenu: the console's own popup menu on the screen. It draws a menu
// model as the model says (banner, gutter images, separators, grey and bold
// items, columns), follows the mouse and the keyboard (arrows, Enter,
// Escape, mnemonics), opens submenus beside their items, and reports the
// chosen command. MakePlainMenu gives the same items as a plain QMenu for
// tray hosts that draw menus themselves.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "console/core/controls/ownermenu.h"

class QMenu;

namespace ostrel {

class COwnerMenu : public QWidget {
  Q_OBJECT

 public:
  explicit COwnerMenu(std::unique_ptr<OwnerMenuModel> model, QWidget* owner = nullptr);
  ~COwnerMenu() override;

  // Shows the menu at a screen point (its top-left corner there, or its
  // top-right with rightAlign) and waits for the user: the chosen command,
  // or 0 when the menu was dismissed.
  unsigned TrackPopupMenu(QPoint at, bool rightAlign = false);
  // Shows it without waiting; a choice arrives as commandChosen.
  void Popup(QPoint at, bool rightAlign = false);

  const OwnerMenuModel& Model() const { return *model_; }
  int SelectedEntry() const { return selected_; }
  COwnerMenu* OpenSubmenu() const { return submenu_.get(); }
  // Where an entry lies, in the menu's own coordinates.
  QRect EntryRect(int index) const;

 signals:
  void commandChosen(unsigned id);
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  COwnerMenu(const OwnerMenuModel& model, COwnerMenu* parentMenu);
  void Init();
  void LayOut();
  QFont FontOf(const OwnerMenuEntry& entry) const;

  COwnerMenu* Root();
  // This menu, or the menu above it, that lies under a screen point.
  COwnerMenu* MenuAt(QPoint global);
  void HoverAt(QPoint local);
  void Select(int index);
  void Activate(int index);
  void OpenSubmenuOf(int index, bool selectFirst);
  void CloseSubmenu();
  void Choose(unsigned id);
  void Dismiss();
  bool MnemonicKey(const QString& text);

  void PaintTitle(QPainter& p, const COwnerMenuTitle& title, const Rect& r) const;
  void PaintItem(QPainter& p, int index) const;

  std::unique_ptr<OwnerMenuModel> owned_;  // the root's model; submenus point into it
  const OwnerMenuModel* model_ = nullptr;
  COwnerMenu* parentMenu_ = nullptr;
  std::unique_ptr<COwnerMenu> submenu_;
  int submenuOf_ = -1;
  OwnerMenuLayout layout_;
  std::vector<QImage> images_;  // per entry, loaded with their colour maps
  int selected_ = -1;
  QTimer submenuTimer_;
  // The root's: what was chosen, and whether a button release may choose
  // (not the release of the click that opened the menu).
  unsigned result_ = 0;
  bool armed_ = false;
  QPoint openedAt_;
};

// The same entries as a plain menu: texts with their mnemonics, images as
// icons, disabled and checked items, the default item, separators and
// submenus, in the same order (titles and column breaks have no plain form).
// Each chosen item calls onCommand with its id. FillPlainMenu adds them to
// a menu that exists (one that is filled afresh before each showing).
void FillPlainMenu(QMenu& menu, const OwnerMenuModel& model, const std::function<void(unsigned)>& onCommand);
std::unique_ptr<QMenu> MakePlainMenu(const OwnerMenuModel& model, const std::function<void(unsigned)>& onCommand,
                                     QWidget* parent = nullptr);

}  // namespace ostrel
