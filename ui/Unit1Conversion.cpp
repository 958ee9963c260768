// A conversion click on a long text, made away from the event loop.
//
// The click's own work (converting, trimming, the exclusion pass, the counts
// of the status line) takes most of a second on a whole document, so it runs
// on the editor's work thread over the text as it stands; meanwhile the
// window answers, repaints and can be closed, and the user's input waits for
// the result as it waits for a build. What goes into the editor then is what
// the click in one go puts there, in the same steps: the converted line with
// its notification, then the pass's text with its own. (Unlike the click in
// one go, it leaves WorkText empty; see Convert.) A long text picked up from
// the clipboard is counted there too before it goes in.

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

// The counted status line holds only for the notifications it was made for.
template <typename T>
class ForgetCounted {
 public:
  explicit ForgetCounted(std::optional<T>& counted) : counted_(counted) {}
  ~ForgetCounted() { counted_.reset(); }
  ForgetCounted(const ForgetCounted&) = delete;
  ForgetCounted& operator=(const ForgetCounted&) = delete;

 private:
  std::optional<T>& counted_;
};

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
  const ForgetCounted forget(countedStatus_);
  JvMemo1->addOwnedLine(std::move(converted.line));
  if (!converted.passed) return;
  countedStatus_ = CountedStatus{converted.passed->view().size(),
                                 QString::fromStdU16String(converted.passedStatus)};
  JvMemo1->setOwnedText(std::move(*converted.passed));
}

void TForm1::TakeLongText(std::u16string text) {
  auto taken = std::make_shared<ConvertedText>();
  auto incoming = std::make_shared<std::u16string>(std::move(text));
  JvMemo1->WorkOnText(
      [taken, incoming](std::u16string_view, const std::atomic<bool>&) {
        // The editor's text will be this and a CR LF: counted so, and the
        // room for the CR LF made here (the add would make it on the
        // window's thread otherwise).
        std::u16string line = std::move(*incoming);
        line.append(u"\r\n", 2);
        taken->lineStatus = StatusText(line);
        line.resize(line.size() - 2);
        taken->line = linebreaks::CrLfText(std::move(line));
      },
      [this, taken](const std::exception_ptr& error) {
        if (error) std::rethrow_exception(error);
        // A new text, one undoable step, read from its start.
        MemoEditor::Step step(*JvMemo1, MemoEditor::View::kTop);
        JvMemo1->clear();
        countedStatus_ = CountedStatus{taken->line.view().size() + 2,
                                       QString::fromStdU16String(taken->lineStatus)};
        const ForgetCounted forget(countedStatus_);
        JvMemo1->addOwnedLine(std::move(taken->line));
      });
}

}  // namespace vellumor
