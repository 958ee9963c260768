// A conversion click on a long text, made away from the event loop.
//
// The click's own work (converting, trimming, the exclusion pass, the counts
// of the status line) takes most of a second on a whole document, so it runs
// on the editor's work thread over the text as it stands; meanwhile the
// window answers, repaints and can be closed, and the user's input waits for
// the result as it waits for a build. What goes into the editor then is what
// the click in one go puts there, in the same steps: the converted line with
// its notification, then the pass's text with its own. (Unlike the click in
// one go, it leaves WorkText empty; see Convert.)

#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "core/CaseModes.h"
#include "core/ExclusionPass.h"
#include "core/TextStats.h"
#include "platform/editor/LineBreaks.h"
#include "platform/editor/MemoEditor.h"
#include "ui/Unit1.h"

namespace vellumor {

struct ConvertedText {
  // The editor's text after the add, without its final CR LF, which the add
  // appends (there is room for it).
  linebreaks::CrLfText line;
  std::u16string lineStatus;
  // The pass's text, when the list has items.
  std::optional<linebreaks::CrLfText> passed;
  std::u16string passedStatus;
};

namespace {

// Everything of the click that needs no window, on the work thread. Gives
// up between its steps once stop is set.
void Convert(int mode, std::span<const std::u16string> items, std::u16string_view text,
             const std::atomic<bool>& stop, ConvertedText& out) {
  // WorkText's memory becomes the editor's text, and WorkText is left empty:
  // on a whole document a copy kept besides would cost as much memory again
  // as the text itself, for a buffer that nothing reads afterwards.
  std::u16string line;
  line.swap(WorkText);
  line.reserve(text.size() + 2);
  line.resize(text.size());
  ConvertCase(mode, text, line.data());
  if (stop) return;
  const size_t trimmed = TrimRight(line).size();
  line.resize(trimmed);
  line.append(u"\r\n", 2);
  out.lineStatus = StatusText(line);
  if (stop) return;
  if (!items.empty()) {
    std::u16string target = line;
    ApplyExclusions(target, items);
    if (stop) return;
    target.resize(TrimRight(target).size());
    out.passedStatus = StatusText(target);
    out.passed.emplace(std::move(target));
  }
  line.resize(trimmed);
  out.line = linebreaks::CrLfText(std::move(line));
}

}  // namespace

void TForm1::ChangeCaseAside(int mode, std::vector<std::u16string> items) {
  auto converted = std::make_shared<ConvertedText>();
  JvMemo1->WorkOnText(
      [mode, items = std::move(items), converted](std::u16string_view text,
                                                  const std::atomic<bool>& stop) {
        Convert(mode, items, text, stop, *converted);
      },
      [this, mode, converted](const std::exception_ptr& error) {
        // The editor keeps the text it had: nothing of the click reached it.
        if (error) std::rethrow_exception(error);
        PutConverted(mode, *converted);
      });
}

void TForm1::PutConverted(int mode, ConvertedText& converted) {
  // One undoable step, and the same lines stay in view.
  MemoEditor::Step step(*JvMemo1, MemoEditor::View::kKept);
  JvMemo1->clear();
  LastCaseMode = mode;
  // The notifications' status lines are counted already; a change made in
  // one of their handlers is counted anew.
  countedStatus_ = CountedStatus{converted.line.view().size() + 2,
                                 QString::fromStdU16String(converted.lineStatus)};
  struct Forget {
    std::optional<CountedStatus>& counted;
    ~Forget() { counted.reset(); }
  } forget{countedStatus_};
  JvMemo1->addOwnedLine(std::move(converted.line));
  if (!converted.passed) return;
  countedStatus_ = CountedStatus{converted.passed->view().size(),
                                 QString::fromStdU16String(converted.passedStatus)};
  JvMemo1->setOwnedText(std::move(*converted.passed));
}

}  // namespace vellumor
