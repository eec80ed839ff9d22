// The busy window.
#include "console/core/gui/busydlg.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// The busy window is a frameless dialog that stays on top. It holds a raised panel with the bar
// above a centred plain-text label, and its own timer advances the bar.
class BusyWindow : public QDialog {
 public:
  explicit BusyWindow(QWidget* parent)
      : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setModal(false);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    progress_ = new QProgressBar(frame);
    progress_->setRange(0, kBusyProgressMax);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    auto* text = new QLabel(QString::fromLatin1(kBusyText), frame);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    // The size is fixed at 300 by 80, so the layout never resizes it.
    setFixedSize(300, 80);
    timer_.setInterval(kBusyStepMs);
    // Every kBusyStepMs the bar moves to NextBusyProgress of its current value; while the window
    // is hidden the value stays where it is.
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (isVisible()) progress_->setValue(NextBusyProgress(progress_->value()));
    });
    timer_.start();
  }
  QProgressBar* progress() const { return progress_; }

  // Nothing closes it but the last Hide.
  void accept() override {}
  void reject() override {}

 protected:
  // Escape, Return and Enter are accepted here before QDialog's handling, which would otherwise
  // reject the dialog or press a default button.
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter: event->accept(); return;
      default: QDialog::keyPressEvent(event);
    }
  }
  // Ignored, so a close request from the window manager leaves the window open.
  void closeEvent(QCloseEvent* event) override { event->ignore(); }

 private:
  QProgressBar* progress_ = nullptr;
  // A member rather than a child object, so the timer stops and goes when the window is deleted.
  QTimer timer_;
};

// Centres over the given window's frame while it is shown, otherwise over the primary screen's
// available area, or over 1024 by 768 when there is no screen.
void Centre(QWidget& window, QWidget* over) {
  QRect area = over && over->isVisible() ? over->frameGeometry()
                                          : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                              : QRect(0, 0, 1024, 768));
  window.move(area.center() - window.rect().center());
}

}  // namespace

// A function-local static: built on first use and destroyed at program exit, which is why the
// destructor checks that the application still exists.
CBusyDlg& CBusyDlg::Instance() {
  static CBusyDlg busy;
  return busy;
}

CBusyDlg::~CBusyDlg() {
  // A window left at exit goes only while the application still stands.
  if (window_ && QCoreApplication::instance()) delete window_.data();
}

void CBusyDlg::Show() {
  // Only the Show that starts a nesting goes on to create the window; nested calls return at once.
  if (!count_.Show()) return;
  // Parented to the main window when one is set; with none it is a top-level window.
  auto* window = new BusyWindow(main_.data());
  window_ = window;
  Centre(*window, main_.data());
  window->show();
  window->raise();
}

void CBusyDlg::Hide() {
  // Only the Hide that balances every Show gets past here. If Qt already deleted the window with
  // its parent, the QPointer is null and the delete does nothing.
  if (!count_.Hide()) return;
  delete window_.data();
}

}  // namespace ostrel
