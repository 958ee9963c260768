// How the window answers the window manager while another program holds the
// clipboard badly: _NET_WM_PING round trips to the real main window (the
// program's own clipboard reader and clock) while hostile_owner never
// answers, answers only the formats, stops a large transfer, changes the
// clipboard 1 000 times in 4 s, or serves 100 MB; and how often and at what
// cost in memory a 200 MiB copy by xclip is fetched. Ends with its goal lines.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/GoalLine.h"
#include "core/ClipboardRetry.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/editor/MemoEditor.h"
#include "platform/session/QtClock.h"
#include "platform/window/ErrorBox.h"
#include "platform/x11/X11ClipboardReader.h"
#include "settings/SettingsLocation.h"
#include "tests/support/HostileOwner.h"
#include "tests/support/NotingReader.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/WmPing.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HostileOwner;
using testing::WmPinger;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main window with the parts the program gives it on X11, the reader
// noting when each answer arrives.
struct Window {
  Window() {
    SetSettingsFolder(QFile::encodeName(settings.path()).toStdString());
    SetErrorBoxShower([this](const QString&, const QString&) { ++errors; });
    x11 = X11ClipboardReader::Open();
    if (!x11) return;
    reader = std::make_unique<testing::NotingReader>(*x11);
    form = std::make_unique<TForm1>(clipboard, clock, *reader);
    Form2 = new TForm2(form.get());
    QObject::connect(form->JvMemo1, &MemoEditor::changed, [this] {
      ++changes;
      changed = Clock::now();
    });
    form->show();
    ok = QTest::qWaitForWindowActive(form.get());
  }
  ~Window() {
    form.reset();
    SetErrorBoxShower({});
    SetSettingsFolder({});
  }
  bool Idle(int ms = 15000) {
    for (int i = 0; i < 2; ++i) {
      if (!QTest::qWaitFor([&] { return !form->PickUp().Busy(); }, ms)) return false;
      QTest::qWait(300);
    }
    return true;
  }
  uint32_t Id() const { return static_cast<uint32_t>(form->winId()); }

  QTemporaryDir settings;
  QtClipboard clipboard;
  QtClock clock;
  std::unique_ptr<X11ClipboardReader> x11;
  std::unique_ptr<testing::NotingReader> reader;
  std::unique_ptr<TForm1> form;
  bool ok = false;
  int errors = 0;
  int changes = 0;
  Clock::time_point changed;
};

struct Pings {
  double median = -1;
  double worst = -1;
  int answered = 0;
};

void Print(const char* what, const Pings& p, double ms) {
  std::printf("%-44s median ping %6.1f ms, worst %7.1f ms, %4d pings, %7.0f ms in all\n", what,
              p.median, p.worst, p.answered, ms);
}

// The owner takes the clipboard and fails to deliver: pings until the error box.
bool NeverDelivers(Window& w, const QStringList& args, const char* what, Pings& p) {
  const int errors = w.errors;
  HostileOwner owner;
  WmPinger ping(w.Id());
  const auto start = Clock::now();
  if (!owner.Start(args)) return false;
  if (!QTest::qWaitFor([&] { return w.errors > errors; }, 20000)) return false;
  const double ms = Ms(Clock::now() - start);
  ping.Stop();
  p = {ping.Median(), ping.Worst(), ping.Answered()};
  Print(what, p, ms);
  return w.Idle();
}

bool Burst(Window& w, double& readsPerThousand, Pings& p) {
  const int reads = w.form->PickUp().Reads();
  HostileOwner owner;
  WmPinger ping(w.Id());
  const auto start = Clock::now();
  if (!owner.Start({"burst", "1000", "4000"}) || !owner.WaitFor("done") || !w.Idle()) return false;
  const double ms = Ms(Clock::now() - start);
  ping.Stop();
  readsPerThousand = w.form->PickUp().Reads() - reads;
  p = {ping.Median(), ping.Worst(), ping.Answered()};
  Print("1 000 changes in 4 s", p, ms);
  std::printf("%-44s %4.0f reads; editor holds \"%s\"\n", "", readsPerThousand,
              QString::fromStdU16String(w.form->JvMemo1->text()).trimmed().toUtf8().constData());
  return w.form->JvMemo1->text() == u"change 1000\r\n";
}

// 100 MB served by INCR: pings until the editor's document holds it all, split
// at the moment the text reached the window's thread (the reader's part)
// from the editor's take of it.
bool Large(Window& w, Pings& read, Pings& take) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.txt"));
  {
    QByteArray bytes;
    bytes.reserve(100'000'000);
    const QByteArray line = "the quick Brown fox jumps over the lazy dog. A case change of text!\n";
    while (bytes.size() + line.size() <= 100'000'000) bytes += line;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  }
  const int changes = w.changes;
  HostileOwner owner;
  WmPinger ping(w.Id(), 10);
  const auto start = Clock::now();
  if (!owner.Start({"serve", path})) return false;
  if (!QTest::qWaitFor([&] { return w.changes != changes; }, 120000)) return false;
  // The editor has the text at its notification, and puts it into its
  // document from the event loop afterwards: the pick-up ends when the
  // document is whole.
  if (!QTest::qWaitFor([&] { return !w.form->JvMemo1->DocumentPending(); }, 120000)) return false;
  const auto done = Clock::now();
  const auto arrived = w.reader->answeredAt;
  ping.Stop();
  read = {ping.MedianUntil(arrived), ping.WorstUntil(arrived), ping.Answered()};
  take = {ping.Median(), ping.Worst(), ping.Answered()};
  Print("100 MB pick-up: the text arriving", read, Ms(arrived - start));
  Print("100 MB pick-up: with the editor's take", take, Ms(done - start));
  std::printf("%-44s the editor's take: %.0f ms\n", "", Ms(done - arrived));
  return w.form->JvMemo1->text().size() > 100'000'000;
}

// A file of bytes bytes of lines of text, written a block at a time.
bool WriteText(const QString& path, qint64 bytes) {
  QByteArray block;
  const QByteArray line = "the quick Brown fox jumps over the lazy dog. A case change of text!\n";
  while (block.size() + line.size() <= (1 << 20)) block += line;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  for (qint64 left = bytes; left > 0; left -= block.size())
    if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0) return false;
  return true;
}

// 200 MiB copied by xclip from a file: how many transfers the pick-up makes
// of it, and how much the program grows until the editor's document holds it
// (times the text's size in UTF-16).
bool XclipLarge(Window& w, double& transfers, double& growth) {
  constexpr qint64 kBytes = qint64{200} << 20;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.txt"));
  // Pick-ups of the owners before are over first.
  if (!WriteText(path, kBytes) || !w.Idle()) return false;
  const int errors = w.errors;
  const int reads = w.form->PickUp().Reads();
  const int changes = w.changes;
  testing::MemoryGrowth memory;
  const auto start = Clock::now();
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  xclip.setStandardErrorFile(QProcess::nullDevice());
  xclip.start("xclip", {"-selection", "clipboard", "-i", path});
  if (!QTest::qWaitFor([&] { return w.changes != changes; }, 120000)) return false;
  if (!QTest::qWaitFor([&] { return !w.form->JvMemo1->DocumentPending(); }, 120000)) return false;
  const double ms = Ms(Clock::now() - start);
  const std::uint64_t grown = memory.Peak();
  const double utf16 = 2.0 * double(w.form->JvMemo1->text().size());
  transfers = w.form->PickUp().Reads() - reads;
  growth = double(grown) / utf16;
  std::printf("%-44s %2.0f transfer(s), the program grew by %.0f MB (%.2f x its UTF-16), %.0f ms\n",
              "200 MiB copied by xclip", transfers, double(grown) / 1e6, growth, ms);
  return w.errors == errors && w.form->JvMemo1->text().size() > size_t(kBytes);
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  using namespace vellumor;
  using namespace vellumor::bench;
  QApplication app(argc, argv);
  Window w;
  if (!w.form || !w.ok || !w.Idle()) {
    std::fprintf(stderr, "the window did not come up\n");
    return 1;
  }
  bool ok = true;
  Pings silent, targets, stalled, burst, read, take;
  double reads = -1, transfers = -1, growth = -1;
  ok &= NeverDelivers(w, {"silent"}, "owner never answers", silent);
  ok &= NeverDelivers(w, {"targets"}, "owner answers the formats only", targets);
  ok &= NeverDelivers(w, {"stall-incr", "5000000"}, "owner stops a large transfer", stalled);
  ok &= Burst(w, reads, burst);
  ok &= Large(w, read, take);
  ok &= XclipLarge(w, transfers, growth);
  if (!ok) std::fprintf(stderr, "a case did not run to its end\n");

  std::printf("\n");
  bool met = true;
  met &= PrintGoalLine(silent.worst, "worst ping, silent owner (ms)", true, 250);
  met &= PrintGoalLine(read.worst, "worst ping, 100 MB arriving (ms)", true, 250);
  met &= PrintGoalLine(take.worst, "worst ping, 100 MB pick-up, editor's take too (ms)", true, 250);
  met &= PrintGoalLine(reads, "reads per 1 000 rapid changes", true, 20);
  met &= PrintGoalLine(transfers, "transfers of a 200 MiB xclip copy", true, 1);
  met &= PrintGoalLine(growth, "growth / UTF-16 size, 200 MiB copy", true, 4);
  return ok && met ? 0 : 1;
}
