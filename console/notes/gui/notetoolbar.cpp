// The note window's toolbar.
#include "console/notes/gui/notetoolbar.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QMenu>
#include <QToolButton>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/notes/notecommands.h"

namespace ostrel {
namespace {

// This is also the x step between neighbouring entries of kButtons (0, 23, 46, …).
constexpr int kButtonWidth = 23;
// The face list spans 120 to 258 and the size list 263 to 304. Both fill the gap between Smily's
// right edge (92 + 23 = 115) and Align Left at 309.
constexpr int kFaceX = 120, kFaceWidth = 138;
constexpr int kSizeX = 263, kSizeWidth = 41;
constexpr int kDropDownHeight = 150;
constexpr char kStartFace[] = "Times New Roman";
constexpr int kStartPoints = 10;
constexpr int kExtensionWidth = 14;

struct ButtonSpec {
  unsigned id;
  int x;
  Artwork art;
  const char* tip;
};

// The entries run left to right. Fit and FillExtensionMenu depend on that order and put the two
// lists just before Align Left. The last entry gives the full width: 447 + 23 = 470.
constexpr ButtonSpec kButtons[] = {
    {ID_TOOL_BOLD, 0, Artwork::ToolBold, "Bold"},
    {ID_TOOL_ITALIC, 23, Artwork::ToolItalic, "Italic"},
    {ID_TOOL_UNDERLINE, 46, Artwork::ToolUnderline, "Underline"},
    {ID_TOOL_TEXT_COLOR, 69, Artwork::ToolTextColor, "Text Color"},
    {ID_TOOL_SMILEY, 92, Artwork::ToolSmiley, "Smily"},
    {ID_TOOL_ALIGN_LEFT, 309, Artwork::ToolAlignLeft, "Align Left"},
    {ID_TOOL_ALIGN_CENTER, 332, Artwork::ToolAlignCenter, "Align Center"},
    {ID_TOOL_ALIGN_RIGHT, 355, Artwork::ToolAlignRight, "Align Right"},
    {ID_TOOL_BULLETS, 378, Artwork::ToolBullets, "Bullets"},
    {ID_TOOL_INDENT_LEFT, 401, Artwork::ToolIndentLeft, "Indent Left"},
    {ID_TOOL_INDENT_RIGHT, 424, Artwork::ToolIndentRight, "Indent Right"},
    {ID_TOOL_LINK, 447, Artwork::ToolLink, "Make selection as link"},
};

QComboBox* MakeList(QWidget* parent, int x, int width, const char* tip) {
  auto* list = new QComboBox(parent);
  list->setGeometry(x, 0, width, CNoteToolbar::kHeight);
  list->setToolTip(tip);
  // The drop-down shows as many rows as fit into 150 pixels, for example 150 / 16 = 9 rows for a
  // 16-pixel font.
  list->setMaxVisibleItems(kDropDownHeight / list->fontMetrics().height());
  return list;
}

}  // namespace

CNoteToolbar::CNoteToolbar(ColorRef frameColor, QWidget* parent) : QWidget(parent) {
  for (const ButtonSpec& b : kButtons) {
    auto* button = new CFlatBitmapButton(QString(), this);
    button->m_bFullBitmap = true;
    // Light grey, should a picture hold it, is the note's frame.
    ColorSubstitution grey{0xC0C0C0, frameColor};
    // The single substitution turns the picture's light grey into the frame colour passed to the
    // constructor.
    button->SetBitmaps(b.art, std::nullopt, std::nullopt, &grey, 1);
    button->setGeometry(b.x, 0, kButtonWidth, kHeight);
    button->setToolTip(b.tip);
    // With no focus policy, a click on a button leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, id = b.id] { emit command(id); });
    // buttons_ is keyed by command id, which is what Button, SetPressed and Fit look buttons up
    // by.
    buttons_[b.id] = button;
  }
  face_ = MakeList(this, kFaceX, kFaceWidth, "Font");
  QStringList faces = QFontDatabase::families();
  // The body's own face is listed where the desktop only stands another in for it.
  if (!faces.contains(kStartFace, Qt::CaseInsensitive)) faces << kStartFace;
  faces.sort(Qt::CaseInsensitive);
  face_->addItems(faces);
  face_->setCurrentIndex(face_->findText(kStartFace));
  size_ = MakeList(this, kSizeX, kSizeWidth, "Font Size");
  // Item i holds size i + 1, so sizes run from 1 to 100. "%2d" pads the one-digit sizes with a
  // space, which the extension menu trims off.
  for (int points = 1; points <= 100; ++points) size_->addItem(QString::asprintf("%2d", points));
  size_->setCurrentIndex(kStartPoints - 1);
  // activated fires only on a user's choice, so ShowFace and ShowSize can set the lists without
  // emitting anything.
  connect(face_, &QComboBox::activated, this, [this](int i) { emit faceChosen(face_->itemText(i)); });
  connect(size_, &QComboBox::activated, this, [this](int i) { emit sizeChosen(i + 1); });

  extension_ = new QToolButton(this);
  extension_->setArrowType(Qt::RightArrow);
  extension_->setAutoRaise(true);
  extension_->setFocusPolicy(Qt::NoFocus);
  extension_->setToolTip("More");
  // The menu has no parent and is owned by menu_; it is refilled each time it is about to show.
  menu_ = std::make_unique<QMenu>();
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { FillExtensionMenu(); });
  extension_->setMenu(menu_.get());
  extension_->setPopupMode(QToolButton::InstantPopup);
  // The extension stays hidden until Fit finds a control that does not fit.
  extension_->hide();
  // The initial width of 470 leaves room for every control.
  resize(kButtons[std::size(kButtons) - 1].x + kButtonWidth, kHeight);
}

void CNoteToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Fit();
}

// A control shows while its right edge lies within the room; once one does
// not, the extension takes the last few pixels and every later control
// goes into its menu.
void CNoteToolbar::Fit() {
  const int full = kButtons[std::size(kButtons) - 1].x + kButtonWidth;
  // At a width of 400 the room is 386. Align Right (right edge 377) still shows, but Bullets
  // (right edge 400) does not, nor does anything after it. At 470 or wider the room is 470 and
  // every control shows.
  const int room = width() >= full ? full : width() - kExtensionWidth;
  bool hiding = false;
  auto place = [&](QWidget* w) {
    // Once one control is hidden, every later one is hidden too, whatever its own position.
    hiding = hiding || w->geometry().right() >= room;
    w->setVisible(!hiding);
  };
  for (const ButtonSpec& b : kButtons) {
    if (b.id == ID_TOOL_ALIGN_LEFT) {
      place(face_);
      place(size_);
    }
    place(buttons_.at(b.id));
  }
  extension_->setGeometry(width() - kExtensionWidth, 0, kExtensionWidth, kHeight);
  // The extension shows only when at least one control was hidden.
  extension_->setVisible(hiding);
}

// What is hidden, in the toolbar's order: its buttons as items (latched
// ones checked), the lists as submenus of their entries.
void CNoteToolbar::FillExtensionMenu() {
  menu_->clear();
  auto addList = [this](QComboBox* list, const char* title, auto choose) {
    // Only a hidden list gets a submenu; a shown one is reached directly.
    if (!list->isHidden()) return;
    QMenu* sub = menu_->addMenu(title);
    for (int i = 0; i < list->count(); ++i) {
      QAction* item = sub->addAction(list->itemText(i).trimmed(), this, [choose, i] { choose(i); });
      item->setCheckable(true);
      item->setChecked(i == list->currentIndex());
    }
  };
  for (const ButtonSpec& b : kButtons) {
    if (b.id == ID_TOOL_ALIGN_LEFT) {
      addList(face_, "Font", [this](int i) {
        // A choice from the menu sets the list's index itself, then emits the same signal a pick
        // from the list does.
        face_->setCurrentIndex(i);
        emit faceChosen(face_->itemText(i));
      });
      addList(size_, "Font Size", [this](int i) {
        size_->setCurrentIndex(i);
        emit sizeChosen(i + 1);
      });
    }
    CFlatBitmapButton* button = buttons_.at(b.id);
    if (!button->isHidden()) continue;
    QAction* item = menu_->addAction(QIcon(QPixmap::fromImage(LoadArtwork(b.art))), b.tip, this,
                                     [this, id = b.id] { emit command(id); });
    // Only latched buttons get a checkable, checked item; the rest are plain items.
    item->setCheckable(button->m_bLatched);
    item->setChecked(button->m_bLatched);
  }
}

CNoteToolbar::~CNoteToolbar() = default;

CFlatBitmapButton* CNoteToolbar::Button(unsigned id) const {
  auto it = buttons_.find(id);
  // An id that has no button gives nullptr, which SetPressed and Pressed treat as not pressed.
  return it == buttons_.end() ? nullptr : it->second;
}

void CNoteToolbar::SetPressed(unsigned id, bool pressed) {
  // Repaints only when the latched state actually changes.
  if (CFlatBitmapButton* b = Button(id); b && b->m_bLatched != pressed) {
    b->m_bLatched = pressed;
    b->update();
  }
}

bool CNoteToolbar::Pressed(unsigned id) const {
  CFlatBitmapButton* b = Button(id);
  return b && b->m_bLatched;
}

void CNoteToolbar::ShowFace(const QString& face) {
  // An empty face, or the face already shown (ignoring case), is left as it is.
  if (face.isEmpty() || face.compare(face_->currentText(), Qt::CaseInsensitive) == 0) return;
  // MatchFixedString matches without regard to case; a face that is not listed leaves the list
  // unchanged.
  int i = face_->findText(face, Qt::MatchFixedString);
  if (i >= 0) face_->setCurrentIndex(i);
}

void CNoteToolbar::ShowSize(int points) {
  // Sizes outside 1 to 100 are ignored, as is the size already shown.
  if (points >= 1 && points <= size_->count() && size_->currentIndex() != points - 1)
    size_->setCurrentIndex(points - 1);
}

}  // namespace ostrel
