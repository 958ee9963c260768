// The window's speed from end to end, on the benchmarks' 10 M corpus in the
// real main window under X: one "UPPER CASE" click with 100 exclusion items
// against one setPlainText of the same text in the same editor, the same on
// the corpus cut into 1.3 M short lines, the click's peak memory, where the
// click's time goes, the longest stop of the event loop while the editor
// takes a 100 MB pick-up, and (for information) how long picking up 100 MB
// from another program's copy takes. Then the real program from outside: its
// start-up against a bare editor window program, and its wake-ups while it
// sits minimised and idle, and how soon it ends once its window is closed.
//
// Both timed operations end once the editor has painted the new text: a user
// waits for that, and the editor lays out only what it paints, so leaving the
// paint out would hide part of the cost of setting a text. The click's
// document is built from the event loop (in slices, for a text this long), so
// its clock runs until the last slice is in and painted.
//
// The copies go to the real X clipboard (QtClipboard), as in use: the click's
// two automatic copies then pay for what the platform does with a text it is
// given, which a clipboard held in memory would not show.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Corpus.h"
#include "bench/EditorWindow.h"
#include "bench/GoalLine.h"
#include "bench/Paired.h"
#include "bench/ProgramRun.h"
#include "bench/WindowBenchSupport.h"
#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "core/TextStats.h"
#include "platform/editor/LineBreaks.h"
#include "platform/editor/MemoEditor.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- Memory ------------------------------------------------------------

// Starts a fresh high-water mark at the current resident size. Memory that
// earlier work freed is handed back first, so that an operation that reuses
// it pays for it in its own peak instead of hiding inside the idle figure.
bool ResetPeak() {
  malloc_trim(0);
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return static_cast<bool>(out);
}

struct Peak {
  long idleKb = -1;
  long peakKb = -1;
  long afterKb = -1;
  long overKb() const { return peakKb - idleKb; }
};

template <class Operation>
Peak MeasurePeak(Operation&& operation) {
  Peak p;
  if (!ResetPeak()) return p;
  p.idleKb = StatusKb("VmRSS");
  operation();
  p.peakKb = StatusKb("VmHWM");
  malloc_trim(0);
  p.afterKb = StatusKb("VmRSS");
  return p;
}

// ---- The window ----------------------------------------------------------

class Window : public EditorWindow {
 public:
  Window() : EditorWindow(CopyReports::Timed) {}

  // Runs the event loop until the editor has painted since `since`, and
  // when its document was still being built, until it has painted after the
  // build.
  bool Settled(int since) override {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // A conversion still under way comes into the document when it ends.
    if (editor->DocumentPending() || editor->Working()) {
      while (editor->DocumentPending() || editor->Working()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents();
      }
      since = std::max(since, PaintsWhenBuilt());
    }
    while (Paints() == since) {
      if (Clock::now() > deadline) return false;
      QCoreApplication::processEvents();
    }
    return true;
  }
};

Window* W = nullptr;

// The editor's text before every click: the corpus as the editor holds it.
const std::u16string& Text() {
  static const std::u16string text = linebreaks::ToCrLf(MakeCorpus());
  return text;
}

// The same corpus in short lines: every space a line break, as in a list of
// words, cut to the same number of code units.
const std::u16string& Lines() {
  static const std::u16string lines = [] {
    const std::u16string& text = Text();
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size() && out.size() + 2 <= text.size(); ++i) {
      if (text[i] == u' ') {
        out.append(u"\r\n", 2);
      } else if (text[i] != u'\r' || i + 1 >= text.size() || text[i + 1] != u'\n') {
        out += text[i];
      } else {
        out.append(u"\r\n", 2);
        ++i;
      }
    }
    while (out.size() < text.size()) out += u'x';
    return out;
  }();
  return lines;
}

size_t LineCount(const std::u16string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
}

size_t TextBytes() { return Text().size() * sizeof(char16_t); }

// ---- Timed operations ----------------------------------------------------

// One click on "UPPER CASE", until the editor has painted the final text.
// Returns false when the click did not do what a click does.
bool TimedClick(double& ms, const std::u16string& before = Text()) {
  const int changesBefore = W->changes;
  const int paintsBefore = W->Paints();
  const auto t0 = Clock::now();
  W->form->btnUpper->click();
  const bool painted = W->Settled(paintsBefore);
  ms = Ms(Clock::now() - t0);
  return painted && W->changes - changesBefore == 2 && W->editor->text() != before;
}

// One setPlainText of the text the editor holds, until it has painted. The
// document's signals are held back for it, so that only the editor itself is
// measured, not the wrapper that keeps the program's CR LF copy in step (and
// which the click pays for in full); the text is the one the wrapper holds,
// so that copy stays right.
bool TimedSetPlainText(const QString& text, double& ms) {
  const int paintsBefore = W->Paints();
  const auto t0 = Clock::now();
  {
    QSignalBlocker quiet(W->editor->document());
    W->editor->setPlainText(text);
  }
  const bool painted = W->Settled(paintsBefore);
  ms = Ms(Clock::now() - t0);
  return painted;
}

// The samples of the paired goals, in seconds; negative when the operation
// did not do what it does. Each starts from the state before a click: the
// editor holds `source` and has painted it.

// One setPlainText of the text the editor holds.
double SetPlainTextSample(const std::u16string& source, const QString& text) {
  if (!W->Prepare(source)) return -1;
  double ms = 0;
  return TimedSetPlainText(text, ms) ? ms / 1000 : -1;
}

double ClickSample(const std::u16string& source) {
  if (!W->Prepare(source)) return -1;
  double ms = 0;
  return TimedClick(ms, source) ? ms / 1000 : -1;
}

// Undoing one "UPPER CASE" click, until the editor has painted the text it
// held before: the history's whole text goes back through the replace path.
double UndoSample() {
  double clickMs = 0;
  if (!W->Prepare(Text()) || !TimedClick(clickMs)) return -1;
  const int changesBefore = W->changes;
  const int paintsBefore = W->Paints();
  const auto t0 = Clock::now();
  W->editor->Undo();
  const bool painted = W->Settled(paintsBefore);
  const double ms = Ms(Clock::now() - t0);
  if (!painted || W->changes - changesBefore != 1 || W->editor->textView() != Text()) return -1;
  return ms / 1000;
}

// The click and its undo against setPlainText of the same text, each pair
// on the corpus or on its short lines, when the filter selects the line.
struct EditorGoals {
  Paired click, undo, clickLines;
};

EditorGoals TimeEditorGoals() {
  EditorGoals g;
  const QString text = QString::fromStdU16String(Text());
  const Sample set = [&] { return SetPlainTextSample(Text(), text); };
  // A click and a set take a fraction of a second each: more pairs, as the
  // window's work is the X server's too and varies more.
  if (Selected("Click/upper")) g.click = TimePaired([] { return ClickSample(Text()); }, set, 21);
  if (Selected("Undo/upper")) g.undo = TimePaired(UndoSample, set, 21);
  if (Selected("Click/upper/lines")) {
    const QString lines = QString::fromStdU16String(Lines());
    g.clickLines = TimePaired([] { return ClickSample(Lines()); },
                              [&] { return SetPlainTextSample(Lines(), lines); });
  }
  return g;
}

// ---- Where the click's time goes -----------------------------------------

// The click's steps, run one by one as ChangeCase and JvMemo1Change run them,
// each on its own clock. The change notifications are held back during the
// add and the set and run as steps of their own instead.
struct Steps {
  std::vector<std::pair<std::string, double>> ms;
  void Add(const std::string& name, double v) {
    for (auto& [n, t] : ms) {
      if (n == name) {
        t = std::min(t, v);
        return;
      }
    }
    ms.emplace_back(name, v);
  }
};

template <class F>
double Time(F&& f) {
  const auto t0 = Clock::now();
  f();
  return Ms(Clock::now() - t0);
}

// The automatic copy and the status line of one change notification.
void Notification(Steps& s, const std::string& prefix) {
  TForm1& form = *W->form;
  s.Add(prefix + " copy", Time([&] { form.btnClipFormatClick(nullptr); }));
  std::u16string status;
  s.Add(prefix + " status: count", Time([&] { status = StatusText(W->editor->textView()); }));
  s.Add(prefix + " status: show",
        Time([&] { form.pnlCount->SetCaption(QString::fromStdU16String(status)); }));
}

bool RunSteps(Steps& s) {
  if (!W->Prepare(Text())) return false;
  MemoEditor& editor = *W->editor;
  const int paintsBefore = W->Paints();
  const auto t0 = Clock::now();
  std::vector<std::u16string> items;
  s.Add("exclusion list", Time([&] { items = Form2->Items(); }));
  std::u16string original;
  s.Add("read", Time([&] { original = editor.text(); }));
  s.Add("convert", Time([&] {
          WorkText.resize(original.size());
          ConvertCase(kUpperCase, original, WorkText.data());
        }));
  s.Add("clear", Time([&] { editor.clear(); }));
  LastCaseMode = kUpperCase;
  s.Add("add", Time([&] {
          QSignalBlocker quiet(&editor);
          editor.addLine(TrimRight(WorkText));
        }));
  Notification(s, "notification 1:");
  std::u16string target;
  s.Add("pass: read", Time([&] { target = editor.text(); }));
  s.Add("pass: exclusions", Time([&] { ApplyExclusions(target, items); }));
  s.Add("pass: set", Time([&] {
          QSignalBlocker quiet(&editor);
          editor.setText(TrimRight(target));
        }));
  Notification(s, "notification 2:");
  s.Add("document rebuild (event loop)", Time([&] {
          while (editor.DocumentPending()) QCoreApplication::processEvents();
        }));
  s.Add("paint", Time([&] { W->Settled(paintsBefore); }));
  s.Add("(sum of the steps)", Ms(Clock::now() - t0));
  // Not part of the click: what parts of the add cost on their own.
  const std::u16string line(TrimRight(WorkText));
  std::u16string crlf;
  s.Add("  CR LF form of the line (fresh memory)", Time([&] { crlf = linebreaks::ToCrLf(line); }));
  s.Add("  clear() of the full editor", Time([&] { editor.clear(); }));
  while (editor.DocumentPending()) QCoreApplication::processEvents();
  return true;
}

// ---- Pick-up of a large copy ---------------------------------------------

struct PickUp {
  bool ok = false;
  double msToStatus = 0;
  double msToPaint = 0;
  double msRead = 0;
  double msAdd = 0;
  size_t units = 0;
  Peak memory;
};

// Another program copies a text of `bytes` bytes; the window, with the
// monitor on and "Auto change " unticked as at every start, picks it up.
PickUp TimedPickUp(qsizetype bytes) {
  PickUp r;
  QTemporaryDir dir;
  qsizetype breaks = 0;
  qsizetype size = 0;
  const QString path = dir.filePath(QStringLiteral("large.txt"));
  {
    const QByteArray data = LargeText(bytes, breaks);
    size = data.size();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return r;
  }
  W->form->cbAutoVellumor->setChecked(false);
  W->form->cbClipAutoOnOff->setChecked(true);
  const int paintsBeforeClear = W->Paints();
  const bool hadText = !W->editor->text().empty();
  W->editor->clear();
  if (hadText && !W->Settled(paintsBeforeClear)) return r;
  const int changesBefore = W->changes;
  const int paintsBefore = W->Paints();
  r.memory = MeasurePeak([&] {
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", path});
    if (!xclip.waitForStarted(5000)) return;
    // xclip reads the file, takes the clipboard and stays in the background.
    if (!QTest::qWaitFor([&] { return W->changes != changesBefore; }, 120000)) return;
    if (!W->Settled(paintsBefore)) return;
    r.ok = true;
  });
  if (!r.ok) return r;
  r.msToStatus = Ms(W->changed - W->reported);
  r.msToPaint = Ms(W->LastPaint() - W->reported);
  r.units = W->editor->text().size();
  r.ok = r.units == static_cast<size_t>(size + breaks + 2);
  // The two halves of the pick-up again, each on its own clock; xclip still
  // serves the text.
  std::u16string again;
  r.msRead = Time([&] { again = W->clipboard.readText(); });
  W->editor->clear();
  r.msAdd = Time([&] { W->editor->addLine(again); });
  W->editor->clear();
  return r;
}

// ---- Reporting -----------------------------------------------------------

// ---- The editor's part of a 100 MB pick-up -------------------------------

// The longest time the event loop stood still, from the pick-up's add (the
// clear, the add with its notification, as the pick-up runs them, from the
// event loop) until the document is whole and painted: a 5 ms timer's
// longest gap.
struct Pause {
  bool ok = false;
  double longestMs = 0;
  double addMs = 0;
  double totalMs = 0;
};

Pause EditorTakesPickUp(qsizetype bytes) {
  Pause r;
  qsizetype breaks = 0;
  const QString copied = QString::fromLatin1(LargeText(bytes, breaks));
  const size_t units = static_cast<size_t>(copied.size() + breaks);
  W->form->cbAutoVellumor->setChecked(false);
  W->editor->clear();
  while (W->editor->DocumentPending()) QCoreApplication::processEvents();
  QTest::qWait(50);
  const int paintsBefore = W->Paints();
  QElapsedTimer gap;
  qint64 longestNs = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout,
                   [&] { longestNs = std::max(longestNs, gap.nsecsElapsed()), gap.start(); });
  Clock::time_point t0;
  bool added = false;
  // The pick-up hands the editor the text it has just read.
  std::u16string read = linebreaks::FromClipboard(copied);
  QTimer::singleShot(0, [&] {
    t0 = Clock::now();
    W->editor->clear();
    W->editor->addOwnedLine(std::move(read));
    r.addMs = Ms(Clock::now() - t0);
    added = true;
  });
  gap.start();
  probe.start(5);
  while (!added) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  r.ok = W->Settled(paintsBefore);
  probe.stop();
  r.totalMs = Ms(Clock::now() - t0);
  r.longestMs = static_cast<double>(longestNs) / 1e6;
  r.ok = r.ok && W->editor->textView().size() == units + 2;
  W->editor->clear();
  while (W->editor->DocumentPending()) QCoreApplication::processEvents();
  return r;
}

// ---- The real program, from outside --------------------------------------

// The program's start against the bare window's, in pairs, on the clock on
// the wall: the start is other processes' work too (the X server's, the
// window manager's).
Paired StartUps() {
  ProgramCopy copy(QStringLiteral(VELLUMOR_PROGRAM));
  if (copy.path.isEmpty()) return {};
  const auto start = [](const QString& program) {
    const double ms = MsToWindowMapped(program);
    return ms < 0 ? -1 : ms / 1000;
  };
  // A start takes a tenth of a second or so: more pairs cost little.
  return TimePaired([&] { return start(copy.path); },
                    [&] { return start(QStringLiteral(VELLUMOR_BARE_EDITOR)); }, 21);
}

// The main window of a started program once it is on the screen, by its
// caption (the tray icon's window is the program's too); empty if it never
// came.
QString MainWindowOf(const QProcess& program) {
  const QString pid = QString::number(program.processId());
  QString window;
  (void)QTest::qWaitFor(
      [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {"search", "--all", "--onlyvisible", "--pid", pid, "--name", "Brenwick"});
        search.waitForFinished(5000);
        window = QString::fromLatin1(search.readAllStandardOutput()).split('\n').value(0);
        return !window.isEmpty();
      },
      20000);
  return window;
}

// From the window manager's close of the main window (as by its close
// button) until the program has ended, the slowest of `runs`; -1 if a run
// failed.
double CloseToEndMs(int runs) {
  ProgramCopy copy(QStringLiteral(VELLUMOR_PROGRAM));
  if (copy.path.isEmpty()) return -1;
  double slowest = -1;
  for (int i = 0; i < runs; ++i) {
    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(copy.path, {});
    if (!program.waitForStarted(5000)) return -1;
    const QString window = MainWindowOf(program);
    // Settled: the start-up's own work behind it, as when a user closes it.
    QTest::qWait(500);
    QElapsedTimer closing;
    closing.start();
    const bool closed =
        !window.isEmpty() && QProcess::execute(QStringLiteral("wmctrl"), {"-i", "-c", window}) == 0;
    if (!closed || !program.waitForFinished(10000)) {
      program.kill();
      program.waitForFinished(5000);
      return -1;
    }
    slowest = std::max(slowest, static_cast<double>(closing.nsecsElapsed()) / 1e6);
  }
  return slowest;
}

double MeasureClose() {
  const double ms = Selected("Close") ? CloseToEndMs(5) : -1;
  if (ms >= 0) {
    std::printf(
        "\nClose: the main window closed by the window manager to the program ended, "
        "slowest of 5: %.0f ms\n",
        ms);
  }
  return ms;
}

// The program started, minimised (to the notification area, which the X
// session has), left to settle, then its threads' context switches counted
// over `seconds` and given per minute. A context switch is a wake-up of a
// thread: the program sleeps in poll() between any two.
double IdleWakeUpsPerMinute(int seconds) {
  ProgramCopy copy(QStringLiteral(VELLUMOR_PROGRAM));
  if (copy.path.isEmpty()) return -1;
  QProcess program;
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile(QProcess::nullDevice());
  program.start(copy.path, {});
  if (!program.waitForStarted(5000)) return -1;
  const QString pid = QString::number(program.processId());
  const QString window = MainWindowOf(program);
  double perMinute = -1;
  if (!window.isEmpty() &&
      QProcess::execute(QStringLiteral("xdotool"), {"windowminimize", window}) == 0) {
    // Settled: no wake-up for twelve seconds, once thirty-five seconds have
    // gone, or seventy gone. Qt trims its font cache every ten seconds after
    // the start-up has filled it (the captions' trial widths do), halving it
    // until it is back at its floor, then stops its timer; and the threads
    // that Qt's painting starts for larger fills end thirty seconds after
    // their last one. Both are a tail of the start-up, not a wake-up of the
    // idle program. A quiet stretch longer than the trimming's period, after
    // the threads' thirty seconds (each ending counts as a wake-up), shows
    // the tail is over; anything that keeps waking at ten seconds or less
    // never lets it pass and is counted after the settling.
    ThreadSwitches last = ContextSwitches(program.processId());
    for (int quiet = 0, waited = 0; (quiet < 24 || waited < 70) && waited < 140; ++waited) {
      QTest::qWait(500);
      const ThreadSwitches now = ContextSwitches(program.processId());
      quiet = WakeUps(last, now) == 0 ? quiet + 1 : 0;
      last = now;
    }
    const ThreadSwitches before = ContextSwitches(program.processId());
    QTest::qWait(seconds * 1000);
    const ThreadSwitches after = ContextSwitches(program.processId());
    if (program.state() == QProcess::Running && !before.empty())
      perMinute = static_cast<double>(WakeUps(before, after)) * 60.0 / seconds;
  }
  program.kill();
  program.waitForFinished(5000);
  return perMinute;
}

// Where the click's time goes: the fastest of five runs of each step; false
// if a run failed.
bool ReportSteps() {
  if (!Selected("Click/steps")) return true;
  Steps steps;
  for (int i = 0; i < 5; ++i) {
    if (!RunSteps(steps)) {
      std::fprintf(stderr, "vellumor-gui-bench: the step-by-step click failed\n");
      return false;
    }
  }
  std::printf("\nClick/steps: the click step by step (ms, fastest of 5; indented: timed apart):\n");
  for (const auto& [name, ms] : steps.ms) std::printf("  %-40s %8.1f\n", name.c_str(), ms);
  return true;
}

// Peak memory of one click over the idle window holding the text, and of a
// setPlainText of it; the largest of three.
struct ClickMemory {
  Peak click;
  Peak set;
  bool clicked = true;
};

ClickMemory MeasureClickMemory() {
  ClickMemory m;
  const QString qtext = QString::fromStdU16String(Text());
  for (int i = 0; i < (Selected("Memory/click") ? 3 : 0); ++i) {
    if (!W->Prepare(Text())) m.clicked = false;
    double ms = 0;
    const Peak p = MeasurePeak([&] { m.clicked = TimedClick(ms) && m.clicked; });
    if (p.overKb() > m.click.overKb()) m.click = p;
    const Peak q = MeasurePeak([&] { TimedSetPlainText(qtext, ms); });
    if (q.overKb() > m.set.overKb()) m.set = q;
  }
  if (m.click.peakKb > 0) {
    std::printf(
        "\nMemory/click: peak memory (resident, after malloc_trim; text: %.1f MiB of UTF-16):\n",
        static_cast<double>(TextBytes()) / (1 << 20));
    std::printf(
        "  click:        idle %7.1f MiB, peak %7.1f MiB, over idle %7.1f MiB, after %7.1f MiB\n",
        MiB(m.click.idleKb), MiB(m.click.peakKb), MiB(m.click.overKb()), MiB(m.click.afterKb));
    std::printf("  setPlainText: idle %7.1f MiB, peak %7.1f MiB, over idle %7.1f MiB\n",
                MiB(m.set.idleKb), MiB(m.set.peakKb), MiB(m.set.overKb()));
  }
  return m;
}

// The pick-up of 100 MB copied by another program (information, no goal),
// then the editor's part of it; the latter's pause is a goal.
Pause ReportPickUps() {
  const PickUp pick = Selected("PickUp/100MB") ? TimedPickUp(100'000'000) : PickUp{};
  if (pick.ok) {
    std::printf(
        "\nPickUp/100MB: pick-up of 100 MB copied by another program (xclip), from the clipboard's "
        "report:\n"
        "  %.0f ms to the status line, %.0f ms to the whole text painted; %zu code units;"
        " peak %.0f MiB over idle\n"
        "  timed apart: reading the clipboard %.0f ms, adding the line with its notification %.0f "
        "ms\n",
        pick.msToStatus, pick.msToPaint, pick.units, MiB(pick.memory.overKb()), pick.msRead,
        pick.msAdd);
  } else if (Selected("PickUp/100MB")) {
    std::printf("\nPickUp/100MB: failed (the editor holds %zu code units)\n", pick.units);
  }

  // The editor's part of the same pick-up: how long the window stands still.
  const Pause pause = Selected("PickUp/100MB/editor") ? EditorTakesPickUp(100'000'000) : Pause{};
  if (pause.ok) {
    std::printf(
        "\nPickUp/100MB/editor: the editor takes 100 MB (clear, add with its notification, then "
        "the document from the event loop):\n"
        "  longest event-loop pause %.0f ms; the add itself %.0f ms; whole and painted after %.0f "
        "ms\n",
        pause.longestMs, pause.addMs, pause.totalMs);
  }
  return pause;
}

// The real program from outside.
struct Outside {
  Paired started;
  double closeMs = -1;
  double wakeUps = -1;
};

Outside MeasureOutside() {
  Outside o;
  // Starting with nothing on the clipboard to pick up, as the bare window
  // program does.
  QGuiApplication::clipboard()->clear();
  QCoreApplication::processEvents();
  o.started = Selected("Start-up") ? StartUps() : Paired{};
  if (o.started.ok) {
    std::printf(
        "\nStart-up: exec to the main window mapped, median of %d starts each, taking turns: "
        "Vellumor %.0f ms, bare QPlainTextEdit window %.0f ms\n",
        o.started.pairs, o.started.aSeconds * 1e3, o.started.bSeconds * 1e3);
  }
  o.closeMs = MeasureClose();
  constexpr int kIdleSeconds = 20;
  o.wakeUps = Selected("Idle") ? IdleWakeUpsPerMinute(kIdleSeconds) : -1;
  if (o.wakeUps >= 0) {
    std::printf(
        "\nIdle: context switches of all the program's threads over %d s, minimised to the "
        "notification area: %.0f per minute\n",
        kIdleSeconds, o.wakeUps);
  }
  return o;
}

void PrintGoals(const EditorGoals& editor, const ClickMemory& memory, const Pause& pause,
                const Outside& outside) {
  const Peak& click = memory.click;
  PrintPairedHeading();
  PrintPairedGoal(editor.click, "Click/upper / Editor/setPlainText", true, 1.4);
  PrintPairedGoal(editor.undo, "Undo/upper / Editor/setPlainText", true, 2.5);
  PrintPairedGoal(editor.clickLines, "Click/upper/lines / Editor/setPlainText/lines", true, 1.4);
  if (memory.clicked && click.peakKb > 0) {
    const double ratio =
        static_cast<double>(click.overKb()) * 1024.0 / static_cast<double>(TextBytes());
    PrintGoalLine(ratio, "click peak memory / text bytes", true, 10);
  } else {
    std::printf("      -  %-32s not measured\n", "click peak memory / text bytes");
  }
  if (pause.ok) {
    PrintGoalLine(pause.longestMs, "PickUp/100MB editor: longest pause (ms)", true, 250);
  } else {
    std::printf("      -  %-32s not measured\n", "PickUp/100MB editor: longest pause (ms)");
  }
  if (outside.wakeUps >= 0) {
    PrintGoalLine(outside.wakeUps, "Idle wake-ups per minute (minimised)", true, 2);
  } else {
    std::printf("      -  %-32s not measured\n", "Idle wake-ups per minute (minimised)");
  }
  if (outside.closeMs >= 0) {
    PrintGoalLine(outside.closeMs, "Close to the program ended (ms)", true, 200);
  } else {
    std::printf("      -  %-32s not measured\n", "Close to the program ended (ms)");
  }
  PrintPairedGoal(outside.started, "Start-up / bare editor window", true, 1.5);
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  using namespace vellumor;
  using namespace vellumor::bench;
  // The benchmark library reads the command line (--benchmark_filter); the
  // goals' sides are timed in pairs of their own.
  BenchmarkArguments args;
  if (!InitializeBenchmarks(argc, argv, args)) return 1;
  QApplication app(args.count, args.args.data());

  const auto start = bench::Clock::now();
  const size_t units = Text().size();
  std::printf("corpus: %zu UTF-16 code units (%zu bytes) in CR LF lines, generated in %.0f ms\n",
              units, TextBytes(), Ms(bench::Clock::now() - start));
  std::printf("short lines: the same %zu code units in %zu lines\n", Lines().size(),
              LineCount(Lines()) + 1);

  Window window;
  W = &window;
  if (!window.Show()) {
    std::fprintf(stderr, "vellumor-gui-bench: the main window was never shown\n");
    return 1;
  }
  const std::vector<std::u16string> list = MakeExclusionList(100);
  for (const std::u16string& item : list) Form2->AppendItem(item);
  // The state the goal is about: "Auto change " ticked, a mode applied
  // before, the focus on the button.
  window.form->cbAutoVellumor->setChecked(true);
  double warm = 0;
  if (!window.Prepare(Text()) || !TimedClick(warm)) {
    std::fprintf(stderr, "vellumor-gui-bench: the first click did not convert the text\n");
    return 1;
  }
  std::printf("exclusion list: %zu items; first click %.0f ms\n", list.size(), warm);
  std::fflush(stdout);

  const EditorGoals editor = TimeEditorGoals();

  if (!ReportSteps()) return 1;
  const ClickMemory memory = MeasureClickMemory();
  const Pause pause = ReportPickUps();
  const Outside outside = MeasureOutside();
  std::fflush(stdout);

  PrintGoals(editor, memory, pause, outside);
  std::fflush(stdout);
  W = nullptr;
  benchmark::Shutdown();
  return 0;
}
