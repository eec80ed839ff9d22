// One QApplication for a test program of the console's windows, on the
// offscreen platform, and the waits such a program uses in place of QTest's
// own checks.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

// QTest's checks report to QTest, which a GoogleTest program does not hear:
// a failed one returns from the test, which then counts as passed. They are
// refused here (QTest itself came first, so its header cannot define them
// again); wait with ASSERT_TRUE(testing::ProcessUntil(...)) and check with
// EXPECT_* and ASSERT_*.
#define OSTREL_REFUSE_QTEST_CHECK(name) \
  static_assert(false, #name " reports to QTest, not GoogleTest: use ASSERT_TRUE(testing::ProcessUntil(...))")
#undef QTRY_VERIFY
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#undef QVERIFY
#undef QVERIFY2
#undef QCOMPARE
#undef QCOMPARE_EQ
#undef QCOMPARE_NE
#undef QCOMPARE_LT
#undef QCOMPARE_LE
#undef QCOMPARE_GT
#undef QCOMPARE_GE
#undef QFAIL
#define QTRY_VERIFY(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_VERIFY)
#define QTRY_VERIFY_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_VERIFY_WITH_TIMEOUT)
#define QTRY_VERIFY2(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_VERIFY2)
#define QTRY_VERIFY2_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_VERIFY2_WITH_TIMEOUT)
#define QTRY_COMPARE(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE)
#define QTRY_COMPARE_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_WITH_TIMEOUT)
#define QTRY_COMPARE_EQ(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_EQ)
#define QTRY_COMPARE_NE(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_NE)
#define QTRY_COMPARE_LT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_LT)
#define QTRY_COMPARE_LE(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_LE)
#define QTRY_COMPARE_GT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_GT)
#define QTRY_COMPARE_GE(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_GE)
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_EQ_WITH_TIMEOUT)
#define QTRY_COMPARE_NE_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_NE_WITH_TIMEOUT)
#define QTRY_COMPARE_LT_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_LT_WITH_TIMEOUT)
#define QTRY_COMPARE_LE_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_LE_WITH_TIMEOUT)
#define QTRY_COMPARE_GT_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_GT_WITH_TIMEOUT)
#define QTRY_COMPARE_GE_WITH_TIMEOUT(...) OSTREL_REFUSE_QTEST_CHECK(QTRY_COMPARE_GE_WITH_TIMEOUT)
#define QVERIFY(...) OSTREL_REFUSE_QTEST_CHECK(QVERIFY)
#define QVERIFY2(...) OSTREL_REFUSE_QTEST_CHECK(QVERIFY2)
#define QCOMPARE(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE)
#define QCOMPARE_EQ(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE_EQ)
#define QCOMPARE_NE(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE_NE)
#define QCOMPARE_LT(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE_LT)
#define QCOMPARE_LE(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE_LE)
#define QCOMPARE_GT(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE_GT)
#define QCOMPARE_GE(...) OSTREL_REFUSE_QTEST_CHECK(QCOMPARE_GE)
#define QFAIL(...) OSTREL_REFUSE_QTEST_CHECK(QFAIL)

namespace ostrel::testing {

inline QApplication*& AppInstance() {
  static QApplication* app = nullptr;
  return app;
}

// The application goes when the tests end, before the program's statics:
// the input devices QTest's mouse and key helpers make belong to it and need
// Qt's own statics, which are torn down at exit in the opposite order.
class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete AppInstance();
    AppInstance() = nullptr;
  }
};
inline ::testing::Environment* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

inline QApplication& App() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "console_gui_test";
  static char* argv[] = {name, nullptr};
  if (!AppInstance()) AppInstance() = new QApplication(argc, argv);
  return *AppInstance();
}

// Runs the event loop until the condition holds or the time is up; the
// condition's last value. (QTRY_* report their failures to QTest, which a
// GoogleTest program does not hear.)
template <typename F>
bool ProcessUntil(F condition, int timeoutMs = 5'000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return condition();
}

// Runs the event loop until everything already posted to `receiver` has
// been delivered: a call queued behind it is the last to arrive. A command
// posted before this runs before it returns.
inline bool ProcessPosted(QObject* receiver, int timeoutMs = 5'000) {
  auto reached = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(receiver, [reached] { *reached = true; }, Qt::QueuedConnection);
  return ProcessUntil([reached] { return *reached; }, timeoutMs);
}

// Runs the event loop until a timer started now with the interval has fired.
// Qt fires due timers in the order of their deadlines, so by then every timer
// of this thread due within the interval has fired too, however late the
// loop got to them: "nothing showed" after this is not a guess on a busy
// machine. Give an interval well past the longest timer that matters (coarse
// timers may fire up to 5% late).
inline bool ProcessTimersDueWithin(int intervalMs) {
  auto fired = std::make_shared<bool>(false);
  QTimer::singleShot(intervalMs, Qt::PreciseTimer, QCoreApplication::instance(), [fired] { *fired = true; });
  return ProcessUntil([fired] { return *fired; }, intervalMs + 30'000);
}

}  // namespace ostrel::testing
