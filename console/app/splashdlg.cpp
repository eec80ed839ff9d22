// The splash window.
#include "console/app/splashdlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "console/core/controls/gui/artworkimage.h"

namespace ostrel {

// The picture fills the dialog edge to edge, since the layout has no margins.
CSplashDlg::CSplashDlg(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel(this);
  picture->setPixmap(QPixmap::fromImage(LoadArtwork(Artwork::Splash)));
  layout->addWidget(picture);
  // Fixed to the layout's size hint, taken only after the label holds the picture, so the window
  // is exactly the picture's size.
  setFixedSize(sizeHint());
  // Centred on the primary screen's available area; with no primary screen it stays where the
  // window system puts it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Clicks and moves change nothing.
void CSplashDlg::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CSplashDlg::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CSplashDlg::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace ostrel
