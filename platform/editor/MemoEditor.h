#pragma once

#include <QPixmap>
#include <QPlainTextEdit>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/TextEditor.h"
#include "platform/editor/DocumentSlicer.h"
#include "platform/editor/LineBreaks.h"
#include "platform/editor/WholeTextHistory.h"

class QMimeData;
class QTimer;

namespace vellumor {

class ClipboardAccess;
class InputHold;

// The multi-line editor behind JvMemo1.
//
// Text: every reader gets each code unit as it went in (U+00A0 and U+2028
// included), lines joined by CR LF. Incoming CR LF, lone CR, lone LF and
// U+2029 all become one line break. (U+FDD0 and U+FDD1 are the document's
// own frame markers and also turn into line breaks.)
//
// Change notifications (changed()), exactly:
//   clear()              none
//   addLine(line)        one, after the content is in place
//   setText(text)        one when the text differs, none when it is equal
//   SelectAll()          none
//   a user edit          one per edit: typing, pasting, cutting, deleting,
//                        undo, redo, dropping
//   GiveFocus()          none (entered() instead)
// Handlers of changed(), entered(), exited() and onKeyDown run guarded (see
// ErrorBox.h): an error escaping them is shown in the error box and does not
// reach the operation that raised the notification, which goes on.
//
// Undo (Ctrl+Z, or the context menu) and redo (Ctrl+Shift+Z, Ctrl+Y) take
// the user's own edits back first, as the widget keeps them, and then the
// whole-text replacements: every clear(), addLine() or setText() is one
// step, and all of them made while a Step is open are one step together (a
// conversion, a pick-up). An undone or redone step raises one notification.
// The widget's own edits before a whole-text step are inside that step's
// text and are undone with it, no longer one by one; the history of steps is
// bounded (see WholeTextHistory).
//
// The text is kept as a CR LF string, which answers every read; the widget's
// document follows it. A programmatic change updates the string and raises
// its notification at once, and leaves the document to be rebuilt from the
// string once, when the event loop next runs: a conversion that sets the
// text twice then lays the document out once, from the final text. Whatever
// reaches the document through this class (document(), textCursor(), ...)
// gets it rebuilt first; so does a paint or any user input.
//
// A long text goes into the document a slice at a time from the event loop
// (see DocumentSlicer), so the window keeps painting and answering meanwhile.
// Until the last slice is in, the window shows a busy pointer and the user's
// input to it waits (see InputHold): every key, click and wheel turn then
// acts in its order on the whole text, shortcuts of the window included.
// SelectAll() and the copy command cover the whole text all along.
//
// Work on a long text (a conversion) can run on a thread of its own over the
// text as it stands (see WorkOnText): meanwhile the window shows the busy
// pointer and the user's input waits as during a build, so the text stays
// as it is. Any change the program itself makes to the text first lets the
// work end and its result in, so changes keep the order they were asked in.
//
// The view of a step with View::kKept keeps its first visible line (by its
// line and the wrapped row within it, not by the scroll bar's value, which
// counts rows only of lines laid out so far) and its caret and selection.
//
// Look: vertical scroll bar only, lines wrap at the editor's width, Enter
// inserts a line break, Tab moves the focus to the next control.
class MemoEditor : public QPlainTextEdit, public TextEditor {
  Q_OBJECT
 public:
  explicit MemoEditor(QWidget* parent = nullptr);
  ~MemoEditor() override;

  // TextEditor. text() is a copy of a kept CR LF form: no conversion cost.
  std::u16string text() const override;
  // The same text without the copy, for a reader that is done with it before
  // the content changes again (the view then no longer holds).
  std::u16string_view textView() const;
  void clear() override;
  // Meant for the empty editor: the content becomes line + CR LF (CR LF alone
  // for an empty line). On a non-empty editor the line goes on a line of its
  // own after the content, as a memo's Lines.Add does: after a final line
  // break line + CR LF is appended, else CR LF + line. Always one
  // notification.
  void addLine(std::u16string_view line) override;
  // addLine, taking the line's memory over when it can: a whole document
  // read from the clipboard, already in CR LF form, then costs no copy.
  void addOwnedLine(std::u16string&& line);
  void setText(std::u16string_view text) override;
  // The same, for texts already checked to be in CR LF form (a long text
  // prepared on another thread): no scan of the text and no copy of it.
  // addOwnedLine of a non-empty editor goes the way of addLine.
  void addOwnedLine(linebreaks::CrLfText&& line);
  void setOwnedText(linebreaks::CrLfText&& text);

  // Runs work on a thread of its own with a view of the whole text, then
  // `then` from the event loop, with the error the work threw, if any. work
  // must touch neither the editor nor anything else of the window, and
  // should give up soon once `stop` is set: the editor going away sets it
  // and waits for the work, whose `then` then never runs. Until `then` has
  // run, the user's input waits and the text stays as it is.
  using TextWork = std::function<void(std::u16string_view text, const std::atomic<bool>& stop)>;
  void WorkOnText(TextWork work, std::function<void(std::exception_ptr)> then);
  // True from WorkOnText until its `then` has run.
  bool Working() const { return work_ != nullptr; }
  // Waits for the work under way, if any, and runs its `then` now.
  void SettleWork();

  void SelectAll();                     // no notification
  std::u16string selectedText() const;  // CR LF line breaks
  // The editor's own copy command: puts the selected text on the clipboard
  // through the seam; an empty selection leaves the clipboard as it was.
  // Leaves text and selection unchanged and raises no notification. An error
  // of the seam's write propagates, so a retry scheme can try again.
  void CopyToClipboard(ClipboardAccess& clipboard);

  // Where the view stands after the text of a step is in place.
  enum class View {
    kTop,   // the caret at the start, scrolled to the top
    kKept,  // the caret and the scroll position as before, clamped
  };
  // Everything replaced while the newest Step lives is one undoable step.
  class Step {
   public:
    explicit Step(MemoEditor& editor, View view = View::kTop);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    MemoEditor& editor_;
  };
  bool CanUndo() const;
  bool CanRedo() const;
  void Undo();
  void Redo();
  const WholeTextHistory& History() const { return history_; }

  // Moves the input focus into the editor. entered() follows at once when the
  // window is active, else when the window becomes active.
  void GiveFocus();

  // True while the document does not yet hold the whole text: a rebuild is
  // due or a sliced build is under way.
  bool DocumentPending() const { return pending_ || building_; }
  // True while a sliced build is under way (busy pointer, input waits).
  bool Building() const { return building_; }
  // True while user input to the window waits (for the document or a work).
  bool HoldsInput() const;
  // How long texts are sliced; for tests.
  void SetSlicePolicy(const SlicePolicy& policy) { slicing_ = policy; }

  // The widget's own ways to the document, reached through this class, see
  // the whole text: they complete the document first.
  QTextDocument* document() const;
  QTextCursor textCursor() const;
  void setTextCursor(const QTextCursor& cursor);
  void moveCursor(QTextCursor::MoveOperation operation,
                  QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
  void insertPlainText(const QString& text);
  QString toPlainText() const;
  int blockCount() const;

  // OnKeyDown, before the editor handles a key press. key is Qt's key code,
  // which for letters and digits is the virtual-key code (Qt::Key_A == 65);
  // setting it to 0 consumes the key. modifiers are the keys held.
  std::function<void(int& key, Qt::KeyboardModifiers modifiers)> onKeyDown;

 signals:
  void changed();  // OnChange
  // The document holds the whole text again after a rebuild.
  void documentBuilt();
  // OnEnter / OnExit: the focus moved into / out of the editor among the
  // window's controls. Switching to another program and back, or opening a
  // context menu, raises neither.
  void entered();
  void exited();

 protected:
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  // The user's own copy, cut and drag keep U+00A0 and U+2028 (Qt's default
  // turns them into a space and a line feed).
  QMimeData* createMimeDataFromSelection() const override;

 private:
  void replaceAll(std::u16string&& crlf);
  // The next replacement moves the current text into the undo history.
  bool KeepsCurrentText() const;
  QTextDocument* doc() const { return QPlainTextEdit::document(); }
  // Starts the due rebuild: the document's old content goes and the first
  // slice of the text comes in.
  void startBuild();
  // One more slice; the last one ends the build.
  void buildSlice();
  void finishBuild();
  // Brings the document up to the whole text, at once.
  void completeDocument() const;
  // The busy pointer, shown while a build or a work is under way.
  void updateBusy();
  struct Work;
  // The work has ended (or is waited for): its result goes in.
  void workEnded();
  // Puts a text of the history back: one notification, the view kept.
  void restoreWhole(std::u16string&& crlf);
  struct ViewPlace {
    int anchor = 0;
    int position = 0;
    // The first visible line and the wrapped row of it at the top.
    int topBlock = 0;
    int topRow = 0;
  };
  ViewPlace viewPlace() const;
  void applyView(const ViewPlace& place);
  void scrollTo(int block, int row);
  // Shows the pending view as soon as the part built so far holds it.
  void showViewEarly();
  // Whether input has to wait for the document; starts a due rebuild.
  bool inputMustWait();
  void documentChanged(int position, int removed, int added);
  void userEdited();
  void updateFocus();
  int offsetOf(int position) const;
  void rebuildCache() const;
  // The selection within the kept text; valid until the content changes.
  std::u16string_view selectedView() const;

  // The content in CR LF form, kept in step with the document.
  mutable std::u16string crlf_;
  mutable bool cacheStale_ = false;
  // The document has to be rebuilt from crlf_ (and still holds what it held).
  bool pending_ = false;
  bool rebuildPosted_ = false;
  // A sliced build is under way: the document holds a leading part of crlf_.
  bool building_ = false;
  // SelectAll() came while the document lagged: the whole text counts as
  // selected and is selected in the document once it is complete.
  bool selectAllPending_ = false;
  bool busy_ = false;
  SlicePolicy slicing_;
  std::unique_ptr<DocumentSlicer> slicer_;
  QTimer* sliceTimer_ = nullptr;
  int programmatic_ = 0;
  WholeTextHistory history_;
  int stepDepth_ = 0;
  bool stepRecorded_ = false;
  std::optional<ViewPlace> keptView_;
  // Where the view goes once the document holds the text again.
  std::optional<ViewPlace> pendingView_;
  // The part built so far already shows the pending view's first line.
  bool viewShown_ = false;
  // What the view showed before the build, shown until then.
  QPixmap snapshot_;
  std::unique_ptr<Work> work_;
  // Tells a work's report of its end from a later work's.
  uint64_t worksStarted_ = 0;
  std::unique_ptr<InputHold> hold_;
  bool restoring_ = false;
  bool widgetUndo_ = false;
  bool focused_ = false;
};

}  // namespace vellumor
