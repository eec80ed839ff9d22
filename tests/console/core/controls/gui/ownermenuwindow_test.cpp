// The owner-drawn menu on the offscreen screen: what it draws, how the mouse
// and the keys choose, submenus, and its plain twin.
#include "console/core/controls/gui/ownermenuwindow.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/traymenu.h"
#include "qtapp.h"

namespace ostrel {
namespace {

class OwnerMenuWindow : public ::testing::Test {
 protected:
  void SetUp() override { testing::App(); }
  // The tray menu with one hidden note, Vidadori not live.
  static std::unique_ptr<OwnerMenuModel> Tray() {
    return BuildTrayMenuModel({{7, "Shopping", 0x80FFFF}}, ID_NEW_NOTE,
                              [](unsigned id) { return id != ID_TAVROLIX; });
  }
  static int Index(const COwnerMenu& menu, const std::string& text) {
    const auto& e = menu.Model().Entries();
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i].Item() && e[i].Item()->m_strText == text) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(OwnerMenuWindow, DrawsBannerGutterAndItems) {
  COwnerMenu menu(Tray());
  menu.Popup(QPoint(100, 100));
  ASSERT_TRUE(menu.isVisible());
  QImage shot = menu.grab().toImage();
  QRect banner = menu.EntryRect(0);
  // The banner: black at the top, light blue at the bottom.
  QColor top = shot.pixelColor(banner.left() + 1, banner.top());
  QColor bottom = shot.pixelColor(banner.left() + 1, banner.bottom());
  EXPECT_LT(top.red() + top.green() + top.blue(), 10);
  EXPECT_GT(bottom.blue(), 240);
  EXPECT_GT(bottom.red(), 170);
  // The separator is filled dark grey across its column.
  int separator = 0;
  for (std::size_t i = 0; i < menu.Model().Entries().size(); ++i)
    if (menu.Model().Entries()[i].Separator()) separator = static_cast<int>(i);
  QRect sep = menu.EntryRect(separator);
  EXPECT_EQ(shot.pixelColor(sep.center()), QColor(0x80, 0x80, 0x80));
  // The New Note image sits in the gutter, 4 pixels in.
  QRect item = menu.EntryRect(Index(menu, "&New Note"));
  QImage note = LoadArtwork(Artwork::MenuNewNote);
  ASSERT_FALSE(note.isNull());
  EXPECT_EQ(shot.pixelColor(item.left() + 4 + 5, item.top() + 4 + 5), note.pixelColor(5, 5));
}

TEST_F(OwnerMenuWindow, MouseSelectsAndReleaseChooses) {
  COwnerMenu menu(Tray());
  QSignalSpy chosen(&menu, &COwnerMenu::commandChosen);
  menu.Popup(QPoint(100, 100));
  QPoint hide = menu.EntryRect(Index(menu, "Hide &All")).center();
  QTest::mouseMove(&menu, hide);
  EXPECT_EQ(menu.SelectedEntry(), Index(menu, "Hide &All"));
  // A disabled item is selected but cannot be chosen.
  QPoint tavrolix = menu.EntryRect(Index(menu, "Vidad&ori")).center();
  QTest::mouseClick(&menu, Qt::LeftButton, {}, tavrolix);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(chosen.count(), 0);
  QTest::mouseClick(&menu, Qt::LeftButton, {}, hide);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].toUInt(), ID_HIDE_ALL);
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(OwnerMenuWindow, KeysMnemonicsAndTheSubmenu) {
  COwnerMenu menu(Tray());
  QSignalSpy chosen(&menu, &COwnerMenu::commandChosen);
  menu.Popup(QPoint(100, 100));
  QTest::keyClick(&menu, Qt::Key_Down);
  EXPECT_EQ(menu.SelectedEntry(), 1);  // the first item, past the banner
  QTest::keyClick(&menu, Qt::Key_Up);
  EXPECT_EQ(menu.SelectedEntry(), Index(menu, "&Quit"));  // round the end
  // "m" is shared: it moves between the two items and chooses nothing.
  QTest::keyClick(&menu, Qt::Key_M);
  EXPECT_EQ(menu.SelectedEntry(), Index(menu, "&My Network"));
  QTest::keyClick(&menu, Qt::Key_M);
  EXPECT_EQ(menu.SelectedEntry(), Index(menu, "&My System"));
  EXPECT_EQ(chosen.count(), 0);
  // "s" opens the submenu with its first item selected.
  QTest::keyClick(&menu, Qt::Key_S);
  COwnerMenu* show = menu.OpenSubmenu();
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->SelectedEntry(), 1);
  EXPECT_EQ(show->Model().Entries()[3].Item()->m_strText, "Shopping");
  QTest::keyClick(show, Qt::Key_Escape);  // back to the menu above
  EXPECT_EQ(menu.OpenSubmenu(), nullptr);
  EXPECT_TRUE(menu.isVisible());
  QTest::keyClick(&menu, Qt::Key_Right);  // "&Show" is still selected
  ASSERT_NE(menu.OpenSubmenu(), nullptr);
  QTest::keyClick(menu.OpenSubmenu(), Qt::Key_Down);  // over the separator
  QTest::keyClick(menu.OpenSubmenu(), Qt::Key_Return);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].toUInt(), ID_HIDDEN_NOTE_FIRST + 7);
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(OwnerMenuWindow, TrackPopupMenuReturnsTheChoiceOrZero) {
  COwnerMenu menu(Tray());
  QTimer::singleShot(0, &menu, [&menu] { QTest::keyClick(&menu, Qt::Key_N); });
  EXPECT_EQ(menu.TrackPopupMenu(QPoint(50, 50)), ID_NEW_NOTE);
  QTimer::singleShot(0, &menu, [&menu] { QTest::keyClick(&menu, Qt::Key_Escape); });
  EXPECT_EQ(menu.TrackPopupMenu(QPoint(50, 50)), 0u);
}

TEST_F(OwnerMenuWindow, PlainMenuHasTheSameItems) {
  std::vector<unsigned> commands;
  auto model = Tray();
  auto plain = MakePlainMenu(*model, [&commands](unsigned id) { commands.push_back(id); });
  QList<QAction*> actions = plain->actions();
  ASSERT_EQ(actions.size(), 12);  // the twelve positions; the banner has no plain form
  EXPECT_EQ(actions[0]->text(), "Y&orewire");
  EXPECT_FALSE(actions[1]->isEnabled());  // Vidadori, not live
  EXPECT_FALSE(actions[0]->icon().isNull());
  EXPECT_TRUE(actions[7]->isSeparator());
  EXPECT_TRUE(actions[11]->icon().isNull());  // Quit has no image
  EXPECT_EQ(plain->defaultAction(), actions[3]);
  ASSERT_NE(actions[4]->menu(), nullptr);
  QList<QAction*> show = actions[4]->menu()->actions();
  ASSERT_EQ(show.size(), 3);  // "&All", the separator, the hidden note
  show[2]->trigger();
  actions[9]->trigger();
  EXPECT_EQ(commands, (std::vector<unsigned>{40007, ID_QUERY}));
}

TEST_F(OwnerMenuWindow, ImagesTakeTheirColourMaps) {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixelColor(0, 0, QColor(0xC0, 0xC0, 0xC0));
  image.setPixelColor(1, 0, QColor(0xFF, 0xFF, 0x00));
  QImage mapped = MapColors(image, {{0xC0C0C0, kSysMenu}, {0x00FFFF, 0x80FF80}});
  EXPECT_EQ(mapped.pixelColor(0, 0), ToQColor(kSysMenu));
  EXPECT_EQ(mapped.pixelColor(1, 0), QColor(0x80, 0xFF, 0x80));
  EXPECT_EQ(MapColors(image, {}).pixelColor(0, 0), QColor(0xC0, 0xC0, 0xC0));
}

}  // namespace
}  // namespace ostrel
