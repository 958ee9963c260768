#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <chrono>

namespace vellumor::bench {

// ASCII prose of `bytes` bytes in LF lines of some 70 characters, not
// ending in a line break: a large copy that costs nothing to make.
QByteArray LargeText(qsizetype bytes);

// The same; sets the number of line breaks in it.
QByteArray LargeText(qsizetype bytes, qsizetype& breaks);

// A value in kB from /proc/self/status ("VmRSS", "VmHWM"), -1 if unreadable.
long StatusKb(const char* field);

inline double MiB(long kb) { return static_cast<double>(kb) / 1024.0; }

// Counts the paints of the editor's viewport, so that a measurement can end
// when the new text is on the screen.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  std::chrono::steady_clock::time_point last;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      last = std::chrono::steady_clock::now();
    }
    return QObject::eventFilter(watched, e);
  }
};

// A copy of the program `program` in a folder of its own, where it keeps
// its settings; `path` is empty if the copy failed.
struct ProgramCopy {
  QTemporaryDir dir;
  QString path;
  explicit ProgramCopy(const QString& program);
};

}  // namespace vellumor::bench
