// The window on a 100 MB text, in a process of its own that holds nothing
// else, in the state the program starts in ("Auto change " unticked), with
// an exclusion list of 100 items: the worst answer to a window manager's
// _NET_WM_PING (on a connection and thread of its own, as a window manager
// sends it) during a "UPPER CASE" click and during a pick-up with a click
// right behind it, the click against setPlainText of the same text, and
// the resident size after 20 steps against the history's bound plus four
// times the text.
//
// The copies go to the real X clipboard and the pick-up reads through the
// reader the program uses, so both pay for what the platform does.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Corpus.h"
#include "bench/EditorWindow.h"
#include "bench/GoalLine.h"
#include "bench/Paired.h"
#include "bench/WindowBenchSupport.h"
#include "platform/editor/LineBreaks.h"
#include "platform/editor/MemoEditor.h"
#include "tests/support/WmPing.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor::bench {
namespace {

using Clock = std::chrono::steady_clock;

class Window : public EditorWindow {
 public:
  // Runs the event loop until the editor holds the whole text of every step
  // asked for and has painted after `since`, and no input waits.
  bool Settled(int since) override {
    const auto deadline = Clock::now() + std::chrono::seconds(180);
    while (editor->DocumentPending() || editor->Working() || editor->HoldsInput()) {
      if (Clock::now() > deadline) return false;
      QCoreApplication::processEvents();
    }
    // A paint after the last build, if one came since.
    since = std::max(since, PaintsWhenBuilt());
    while (Paints() <= since) {
      if (Clock::now() > deadline) return false;
      QCoreApplication::processEvents();
    }
    return true;
  }
};

Window* W = nullptr;

constexpr qsizetype kBytes = 100'000'000;

// The editor's text of the 100 MB copy.
std::u16string Text100MB() {
  return linebreaks::FromClipboard(QString::fromLatin1(LargeText(kBytes)));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One click on "UPPER CASE" until the converted text is painted, seconds.
double ClickSample(const std::u16string& text) {
  if (!W->Prepare(text)) return -1;
  const int changesBefore = W->changes;
  const int paintsBefore = W->Paints();
  const auto t0 = Clock::now();
  W->form->btnUpper->click();
  const bool settled = W->Settled(paintsBefore);
  const double s = Seconds(Clock::now() - t0);
  return settled && W->changes - changesBefore == 2 ? s : -1;
}

// One setPlainText of the text the editor holds, until painted, seconds.
// The document's signals are held back, so that only the editor itself is
// measured.
double SetPlainTextSample(const std::u16string& text, const QString& same) {
  if (!W->Prepare(text)) return -1;
  const int paintsBefore = W->Paints();
  const auto t0 = Clock::now();
  {
    QSignalBlocker quiet(W->editor->document());
    W->editor->setPlainText(same);
  }
  const bool settled = W->Settled(paintsBefore);
  return settled ? Seconds(Clock::now() - t0) : -1;
}

// ---- The lines -------------------------------------------------------------

// The worst _NET_WM_PING round trip from a click on "UPPER CASE" until the
// converted text is painted; -1 if the click did not convert the text.
double WorstPingDuringClick(const std::u16string& text) {
  if (!W->Prepare(text)) return -1;
  const int changesBefore = W->changes;
  const int paintsBefore = W->Paints();
  testing::WmPinger ping(W->Id(), 10);
  W->form->btnUpper->click();
  const bool settled = W->Settled(paintsBefore);
  const auto until = Clock::now();
  ping.Stop();
  const bool converted =
      settled && W->changes - changesBefore == 2 && W->editor->textView().substr(0, 3) == u"THE";
  return converted ? ping.WorstUntil(until) : -1;
}

// Runs the pointer to `at` and clicks there, by the X server, on a thread of
// its own once `go` is set: the window's thread pays nothing for starting it.
class ClickLater {
 public:
  explicit ClickLater(QPoint at)
      : thread_([this, at] {
          std::unique_lock<std::mutex> lock(mutex_);
          ready_.wait(lock, [this] { return go_ || quit_; });
          if (quit_) return;
          lock.unlock();
          const std::string x = std::to_string(at.x());
          const std::string y = std::to_string(at.y());
          std::string command = "xdotool mousemove --sync " + x + " " + y + " click 1";
          done_ = std::system(command.c_str()) == 0;
        }) {}
  ~ClickLater() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }
  void Go() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      go_ = true;
    }
    ready_.notify_all();
  }
  bool Done() const { return done_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool go_ = false;
  bool quit_ = false;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Another program copies 100 MB (file `path`); the window picks it up, and
// the moment the text is in the editor the user clicks "UPPER CASE". The
// worst _NET_WM_PING round trip from the copy until the converted text is
// painted; -1 if the two did not both happen.
double WorstPingDuringPickUpAndClick(const QString& path) {
  W->form->cbClipAutoOnOff->setChecked(true);
  W->editor->clear();
  if (!W->Settled(W->Paints())) return -1;
  const int changesBefore = W->changes;
  const QPoint at = W->form->btnUpper->mapToGlobal(W->form->btnUpper->rect().center());
  ClickLater click(at);
  const QMetaObject::Connection picked =
      QObject::connect(W->editor, &MemoEditor::changed, [&] { click.Go(); });
  testing::WmPinger ping(W->Id(), 10);
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  xclip.setStandardErrorFile(QProcess::nullDevice());
  xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", path});
  // The pick-up's notification, then the click's two.
  const bool both = xclip.waitForStarted(5000) &&
                    QTest::qWaitFor([&] { return W->changes - changesBefore >= 3; }, 180000) &&
                    W->Settled(W->Paints() - 1);
  const auto until = Clock::now();
  ping.Stop();
  QObject::disconnect(picked);
  const bool converted = both && click.Done() && W->editor->textView().substr(0, 3) == u"THE";
  W->form->cbClipAutoOnOff->setChecked(false);
  return converted ? ping.WorstUntil(until) : -1;
}

// The resident size after `steps` conversions of the text by turns to upper
// and lower case, each painted; the bench's own copy of the text is gone by
// then. kB, -1 if a step failed. For information: the resident size before
// the text and with the text in place.
long ResidentAfterSteps(int steps, long& idleKb, long& withTextKb, long& trimmedKb) {
  malloc_trim(0);
  idleKb = StatusKb("VmRSS");
  std::u16string text = Text100MB();
  if (!W->Prepare(text)) return -1;
  text = std::u16string();
  withTextKb = StatusKb("VmRSS");
  for (int i = 0; i < steps; ++i) {
    const int paintsBefore = W->Paints();
    (i % 2 == 0 ? W->form->btnUpper : W->form->btnLower)->click();
    if (!W->Settled(paintsBefore)) return -1;
  }
  const long kb = StatusKb("VmRSS");
  // For information: how much of it the allocator holds free.
  malloc_trim(0);
  trimmedKb = StatusKb("VmRSS");
  return kb;
}

struct Large {
  double pingClick = -1;
  double pingPickUp = -1;
  Paired click;
  long residentKb = -1;
  long idleKb = -1;
  long withTextKb = -1;
  long trimmedKb = -1;
  double residentGoalKb = 0;
};

Large MeasureLarge() {
  Large r;
  if (!Selected("Large/resident") && !Selected("Large/ping/click") &&
      !Selected("Large/ping/pickup") && !Selected("Click/upper/100MB"))
    return r;
  W->form->cbAutoVellumor->setChecked(false);
  const size_t units = Text100MB().size();
  r.residentGoalKb =
      (256.0 * 1024 * 1024 + 4.0 * static_cast<double>(units * sizeof(char16_t))) / 1024;
  if (Selected("Large/resident"))
    r.residentKb = ResidentAfterSteps(20, r.idleKb, r.withTextKb, r.trimmedKb);
  const std::u16string text = Text100MB();
  if (Selected("Large/ping/click")) r.pingClick = WorstPingDuringClick(text);
  if (Selected("Large/ping/pickup")) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.txt"));
    QFile f(path);
    const QByteArray data = LargeText(kBytes);
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size()) {
      f.close();
      r.pingPickUp = WorstPingDuringPickUpAndClick(path);
    }
    QGuiApplication::clipboard()->clear();
  }
  if (Selected("Click/upper/100MB")) {
    const QString qtext = QString::fromStdU16String(text);
    // Each side takes seconds on a text this long.
    r.click = TimePaired([&] { return ClickSample(text); },
                         [&] { return SetPlainTextSample(text, qtext); }, 5);
  }
  W->editor->clear();
  while (W->editor->DocumentPending()) QCoreApplication::processEvents();
  return r;
}

void PrintLarge(const Large& r) {
  const auto line = [](double v, const char* what, double limit) {
    if (v >= 0) {
      PrintGoalLine(v, what, true, limit);
    } else {
      std::printf("      -  %-32s not measured\n", what);
    }
  };
  line(r.pingClick, "Large: worst _NET_WM_PING during a UPPER CASE click on 100 MB (ms)", 250);
  line(r.pingPickUp, "Large: worst _NET_WM_PING during a 100 MB pick-up and a click (ms)", 250);
  PrintPairedGoal(r.click, "Click/upper/100MB / Editor/setPlainText/100MB", true, 1.4);
  if (r.residentKb > 0) {
    std::printf(
        "         (resident %.0f MiB after 20 steps; 256 MiB + 4 x the text %.0f MiB; before the "
        "text %.0f MiB, with it %.0f MiB; after malloc_trim %.0f MiB)\n",
        MiB(r.residentKb), r.residentGoalKb / 1024, MiB(r.idleKb), MiB(r.withTextKb),
        MiB(r.trimmedKb));
  }
  line(r.residentKb > 0 ? static_cast<double>(r.residentKb) / r.residentGoalKb : -1,
       "Large: resident after 20 steps on 100 MB / (256 MiB + 4 x text)", 1);
}

// The window destroyed, as at the end of the program, right after a click
// has started the conversion of the 100 MB text: how long the destruction
// takes, the wait for the conversion's thread included; -1 if the click
// started no conversion.
double MsToDestroyDuringConversion() {
  if (!W->Prepare(Text100MB())) return -1;
  W->form->btnUpper->click();
  if (!W->editor->Working()) return -1;
  const auto t0 = Clock::now();
  W->form.reset();
  W->editor = nullptr;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  using namespace vellumor;
  using namespace vellumor::bench;
  BenchmarkArguments args;
  if (!InitializeBenchmarks(argc, argv, args)) return 1;
  QApplication app(args.count, args.args.data());
  Window window;
  W = &window;
  if (!window.Show()) {
    std::fprintf(stderr, "vellumor-large-bench: the main window was never shown\n");
    return 1;
  }
  for (const std::u16string& item : MakeExclusionList(100)) Form2->AppendItem(item);
  window.form->cbClipAutoOnOff->setChecked(false);
  const Large large = MeasureLarge();
  PrintLarge(large);
  // Last: it takes the window down.
  if (Selected("Large/close")) {
    std::printf("\nLarge/close: the window destroyed right after a click on 100 MB: %.0f ms\n",
                MsToDestroyDuringConversion());
  }
  std::fflush(stdout);
  W = nullptr;
  benchmark::Shutdown();
  return 0;
}
