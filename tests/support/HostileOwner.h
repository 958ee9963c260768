#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

// Starts tests/support/hostile_owner (its path is VELLUMOR_HOSTILE_OWNER) as
// the clipboard's owner and stops it again.
namespace vellumor::testing {

class HostileOwner {
 public:
  // Runs the owner with args; true once it owns the clipboard.
  bool Start(const QStringList& args) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral(VELLUMOR_HOSTILE_OWNER), args);
    if (!process_.waitForStarted(5000)) return false;
    return WaitFor("ready");
  }
  // Waits (the event loop running) until the owner has printed word.
  bool WaitFor(const QByteArray& word, int ms = 20000) {
    return QTest::qWaitFor(
        [&] {
          out_ += process_.readAllStandardOutput();
          return out_.split('\n').contains(word);
        },
        ms);
  }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  void Stop() {
    if (!Running()) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  ~HostileOwner() { Stop(); }

 private:
  QProcess process_;
  QByteArray out_;
};

}  // namespace vellumor::testing
