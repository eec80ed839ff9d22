// The keyboard's way through a window as a user meets it: the window shown
// and active, the widget that has the keyboard, then each Tab in turn until
// it comes back round.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <vector>

namespace ostrel::testing {

inline std::vector<QWidget*> TabStops(QWidget& window) {
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return {};
  std::vector<QWidget*> stops;
  QWidget* first = QApplication::focusWidget();
  for (QWidget* at = first; at && stops.size() < 64;) {
    stops.push_back(at);
    QTest::keyClick(at, Qt::Key_Tab);
    at = QApplication::focusWidget();
    if (at == first) break;
  }
  return stops;
}

}  // namespace ostrel::testing
