#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QtTest/QTest>
#include <ostream>

// Readable QString values in GoogleTest failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Polling waits for GoogleTest. Qt's QTRY_* macros must not be used here:
// outside QTest::qExec a failed QCOMPARE/QVERIFY records nothing, it just
// returns from the test function, which then counts as passed.
//
// The event loop runs while waiting; the deadline is generous because it is
// only reached when the test fails.
#define VELLUMOR_WAIT_MS 5000

#define ASSERT_EVENTUALLY(cond) \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, VELLUMOR_WAIT_MS)) << #cond
#define EXPECT_EVENTUALLY(cond) \
  EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, VELLUMOR_WAIT_MS)) << #cond
#define ASSERT_EVENTUALLY_EQ(a, b)                                       \
  do {                                                                   \
    (void)QTest::qWaitFor([&] { return (a) == (b); }, VELLUMOR_WAIT_MS); \
    ASSERT_EQ(a, b);                                                     \
  } while (0)
// A sync point for a check that something did not happen: every event the
// window system has sent so far, and every event posted while they were
// handled, has been delivered.
inline void DeliverPendingEvents() {
  QGuiApplication::sync();
  bool reached = false;
  QTimer::singleShot(0, [&] { reached = true; });
  (void)QTest::qWaitFor([&] { return reached; }, VELLUMOR_WAIT_MS);
  QCoreApplication::processEvents();
}

#define EXPECT_EVENTUALLY_EQ(a, b)                                       \
  do {                                                                   \
    (void)QTest::qWaitFor([&] { return (a) == (b); }, VELLUMOR_WAIT_MS); \
    EXPECT_EQ(a, b);                                                     \
  } while (0)
