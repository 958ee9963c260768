#include "platform/editor/MemoEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/ClipboardAccess.h"
#include "core/ClipboardRetry.h"
#include "platform/editor/InputHold.h"
#include "platform/editor/LineBreaks.h"
#include "platform/window/ErrorBox.h"

namespace vellumor {
namespace {

// Marks a change made by the program itself, so the document's own signals
// are not mistaken for a user edit.
class Programmatic {
 public:
  explicit Programmatic(int& depth) : depth_(depth) { ++depth_; }
  ~Programmatic() { --depth_; }
  Programmatic(const Programmatic&) = delete;
  Programmatic& operator=(const Programmatic&) = delete;

 private:
  int& depth_;
};

QString Borrow(std::u16string_view s) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(s.data()),
                              static_cast<qsizetype>(s.size()));
}

// Posted to the editor by a programmatic change: the rebuild runs when the
// event loop next takes posted events, ahead of the window's repaint, which
// Qt posts at a lower priority.
const QEvent::Type kRebuildEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Input that works on the document: it gets the due rebuild started first,
// so that it never acts on a text the editor no longer holds.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::FocusIn:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct MemoEditor::Work {
  uint64_t serial = 0;
  std::atomic<bool> stop{false};
  std::function<void(std::exception_ptr)> then;
  // Written by the work's thread before it reports its end.
  std::exception_ptr error;
  std::thread thread;
};

MemoEditor::MemoEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);

  // contentsChange comes before contentsChanged (textChanged), so the kept
  // text is current when a change handler reads it.
  connect(doc(), &QTextDocument::contentsChange, this, &MemoEditor::documentChanged);
  connect(this, &QPlainTextEdit::textChanged, this, &MemoEditor::userEdited);
  // Focus can move inside an inactive window without any focus event
  // reaching the editor.
  connect(qApp, &QApplication::focusChanged, this, [this] { updateFocus(); });

  sliceTimer_ = new QTimer(this);
  sliceTimer_->setSingleShot(true);
  sliceTimer_->setInterval(0);
  connect(sliceTimer_, &QTimer::timeout, this, [this] { Guarded([this] { buildSlice(); }); });
  hold_ = std::make_unique<InputHold>(this, [this] { return inputMustWait(); });
}

MemoEditor::~MemoEditor() {
  // The work reads the text that goes with this editor; its result has
  // nowhere to go.
  if (work_) {
    work_->stop = true;
    work_->thread.join();
    work_.reset();
  }
  hold_.reset();
  building_ = false;
  updateBusy();
}

bool MemoEditor::inputMustWait() {
  if (pending_) Guarded([this] { startBuild(); });
  return building_ || work_;
}

bool MemoEditor::HoldsInput() const { return building_ || work_ || hold_->Holding(); }

void MemoEditor::WorkOnText(TextWork work, std::function<void(std::exception_ptr)> then) {
  SettleWork();
  if (cacheStale_) rebuildCache();
  auto next = std::make_unique<Work>();
  next->serial = ++worksStarted_;
  next->then = std::move(then);
  Work* w = next.get();
  const std::u16string_view text = crlf_;
  next->thread = std::thread([this, w, text, work = std::move(work)] {
    try {
      work(text, w->stop);
    } catch (...) {
      w->error = std::current_exception();
    }
    // Posted to the editor's thread; dropped if the editor goes first, and
    // ignored if the work has been waited for meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, serial = w->serial] {
          if (work_ && work_->serial == serial) workEnded();
        },
        Qt::QueuedConnection);
  });
  work_ = std::move(next);
  updateBusy();
}

void MemoEditor::SettleWork() {
  if (work_) workEnded();
}

void MemoEditor::workEnded() {
  std::unique_ptr<Work> ended = std::move(work_);
  ended->thread.join();
  updateBusy();
  const std::function<void(std::exception_ptr)> then = std::move(ended->then);
  const std::exception_ptr error = ended->error;
  ended.reset();
  Guarded([&] { then(error); });
  // The input that waited for the result.
  hold_->Resume();
}

std::u16string MemoEditor::text() const {
  if (cacheStale_) rebuildCache();
  return crlf_;
}

std::u16string_view MemoEditor::textView() const {
  if (cacheStale_) rebuildCache();
  return crlf_;
}

void MemoEditor::clear() {
  SettleWork();
  // After a user edit the document knows whether it is empty; no need to
  // bring the kept text up to date for that.
  if (cacheStale_ ? doc()->isEmpty() : crlf_.empty() && !DocumentPending()) return;
  replaceAll(std::u16string());
}

void MemoEditor::addLine(std::u16string_view line) {
  if (work_) {
    // The line may be a view of the text that the work's result replaces.
    const std::u16string own(line);
    SettleWork();
    addLine(own);
    return;
  }
  if (cacheStale_) rebuildCache();
  std::u16string next;
  std::u16string added = linebreaks::ToCrLf(line);
  if (crlf_.empty()) {
    next = std::move(added);
    next.append(u"\r\n", 2);
  } else {
    next.reserve(crlf_.size() + added.size() + 2);
    next = crlf_;
    if (next.ends_with(u"\r\n")) {
      next += added;
      next.append(u"\r\n", 2);
    } else {
      next.append(u"\r\n", 2);
      next += added;
    }
  }
  replaceAll(std::move(next));
  Guarded([this] { emit changed(); });
}

void MemoEditor::addOwnedLine(std::u16string&& line) {
  SettleWork();
  if (cacheStale_) rebuildCache();
  if (!crlf_.empty() || !linebreaks::InCrLfForm(line)) {
    addLine(line);
    return;
  }
  // Copying a large text costs more in fresh memory than in the copy itself.
  std::u16string next = std::move(line);
  next.append(u"\r\n", 2);
  replaceAll(std::move(next));
  Guarded([this] { emit changed(); });
}

void MemoEditor::setText(std::u16string_view text) {
  if (work_) {
    // The text may be a view of the one that the work's result replaces.
    const std::u16string own(text);
    SettleWork();
    setText(own);
    return;
  }
  if (cacheStale_) rebuildCache();
  // The kept text is in CR LF form already, so an exact match needs no
  // conversion to be known equal.
  if (text == crlf_) return;
  const bool overlaps = !crlf_.empty() && text.data() < crlf_.data() + crlf_.size() &&
                        crlf_.data() < text.data() + text.size();
  if (!KeepsCurrentText() && !overlaps && text.size() <= crlf_.capacity() &&
      linebreaks::InCrLfForm(text)) {
    // The current text goes without being kept (the step has its text
    // before already): the new one takes its memory, which the process has
    // touched, instead of as many fresh pages.
    std::u16string next = std::move(crlf_);
    next.assign(text);
    replaceAll(std::move(next));
  } else {
    std::u16string next = linebreaks::ToCrLf(text);
    if (next == crlf_) return;
    replaceAll(std::move(next));
  }
  Guarded([this] { emit changed(); });
}

void MemoEditor::addOwnedLine(linebreaks::CrLfText&& line) {
  SettleWork();
  if (cacheStale_) rebuildCache();
  if (!crlf_.empty()) {
    addLine(line.view());
    return;
  }
  std::u16string next = std::move(line).take();
  next.append(u"\r\n", 2);
  replaceAll(std::move(next));
  Guarded([this] { emit changed(); });
}

void MemoEditor::setOwnedText(linebreaks::CrLfText&& text) {
  SettleWork();
  if (cacheStale_) rebuildCache();
  if (text.view() == crlf_) return;
  replaceAll(std::move(text).take());
  Guarded([this] { emit changed(); });
}

bool MemoEditor::KeepsCurrentText() const {
  return !restoring_ && (stepDepth_ == 0 || !stepRecorded_);
}

void MemoEditor::replaceAll(std::u16string&& crlf) {
  if (KeepsCurrentText()) {
    if (cacheStale_) rebuildCache();
    // The old text is the step's; it costs no copy.
    history_.Record(std::move(crlf_));
    crlf_.clear();
    if (stepDepth_ > 0) stepRecorded_ = true;
  }
  // A build under way was reading the text that goes now.
  if (building_) {
    sliceTimer_->stop();
    slicer_.reset();
    building_ = false;
    doc()->setUndoRedoEnabled(true);
    updateBusy();
  }
  viewShown_ = false;
  snapshot_ = QPixmap();
  crlf_ = std::move(crlf);
  cacheStale_ = false;
  pending_ = true;
  selectAllPending_ = false;
  if (!rebuildPosted_) {
    rebuildPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kRebuildEvent));
  }
  // Applied once the document holds the new text.
  pendingView_ = keptView_;
}

MemoEditor::Step::Step(MemoEditor& editor, View view) : editor_(editor) {
  // A work's result is a step of its own, and comes first.
  if (editor_.stepDepth_ == 0) editor_.SettleWork();
  if (editor_.stepDepth_++ > 0) return;
  editor_.stepRecorded_ = false;
  if (view == View::kKept) editor_.keptView_ = editor_.viewPlace();
}

MemoEditor::Step::~Step() {
  if (--editor_.stepDepth_ > 0) return;
  editor_.keptView_.reset();
  // A step that ends where it began (a conversion put back after an error)
  // is nothing to undo.
  if (editor_.stepRecorded_ && editor_.history_.Newest() &&
      *editor_.history_.Newest() == editor_.textView()) {
    editor_.history_.DropNewest();
  }
  editor_.stepRecorded_ = false;
}

bool MemoEditor::CanUndo() const { return document()->isUndoAvailable() || history_.CanUndo(); }

bool MemoEditor::CanRedo() const { return document()->isRedoAvailable() || history_.CanRedo(); }

void MemoEditor::Undo() {
  SettleWork();
  if (document()->isUndoAvailable()) {
    widgetUndo_ = true;
    QPlainTextEdit::undo();
    widgetUndo_ = false;
    return;
  }
  if (!history_.CanUndo()) return;
  if (cacheStale_) rebuildCache();
  // The current text goes to the redo side as it is: no copy of it.
  restoreWhole(history_.Undo(std::move(crlf_)));
}

void MemoEditor::Redo() {
  SettleWork();
  if (document()->isRedoAvailable()) {
    widgetUndo_ = true;
    QPlainTextEdit::redo();
    widgetUndo_ = false;
    return;
  }
  if (!history_.CanRedo()) return;
  if (cacheStale_) rebuildCache();
  restoreWhole(history_.Redo(std::move(crlf_)));
}

void MemoEditor::restoreWhole(std::u16string&& crlf) {
  const ViewPlace place = viewPlace();
  restoring_ = true;
  replaceAll(std::move(crlf));
  restoring_ = false;
  pendingView_ = place;
  Guarded([this] { emit changed(); });
}

MemoEditor::ViewPlace MemoEditor::viewPlace() const {
  // A view still to come is the one the user is about to see; a new text
  // with none to come starts at the top.
  if (pendingView_) return *pendingView_;
  if (DocumentPending()) return {};
  const QTextCursor cursor = QPlainTextEdit::textCursor();
  const QTextBlock top = firstVisibleBlock();
  return {cursor.anchor(), cursor.position(), top.blockNumber(),
          std::max(0, verticalScrollBar()->value() - top.firstLineNumber())};
}

void MemoEditor::applyView(const ViewPlace& place) {
  QTextDocument* d = doc();
  const int end = d->characterCount() - 1;
  QTextCursor cursor(d);
  cursor.setPosition(std::clamp(place.anchor, 0, end));
  cursor.setPosition(std::clamp(place.position, 0, end), QTextCursor::KeepAnchor);
  {
    Programmatic mark(programmatic_);
    QPlainTextEdit::setTextCursor(cursor);
  }
  scrollTo(place.topBlock, place.topRow);
}

void MemoEditor::scrollTo(int blockNumber, int row) {
  QTextDocument* d = doc();
  const QTextBlock block = d->findBlockByNumber(std::clamp(blockNumber, 0, d->blockCount() - 1));
  QAbstractTextDocumentLayout* layout = d->documentLayout();
  // Laid out at the editor's width, the line knows its rows; the lines
  // above it count as the scroll bar counts them now, whether laid out or
  // not, so its value names this line's row exactly.
  layout->blockBoundingRect(block);
  // The scroll range takes in the rows just laid out.
  emit layout->documentSizeChanged(layout->documentSize());
  const int rows = std::max(1, block.lineCount());
  verticalScrollBar()->setValue(block.firstLineNumber() + std::clamp(row, 0, rows - 1));
}

void MemoEditor::showViewEarly() {
  if (!pendingView_ || viewShown_) return;
  // Once the part built so far holds a screenful from the first line on.
  const int screen = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
  if (doc()->blockCount() <= pendingView_->topBlock + screen) return;
  applyView(*pendingView_);
  viewShown_ = true;
  snapshot_ = QPixmap();
  viewport()->update();
}

void MemoEditor::startBuild() {
  if (!pending_) return;
  pending_ = false;
  // Until the part built so far reaches the place kept, the view shows what
  // it showed before rather than the start of the new text.
  if (pendingView_ && crlf_.size() > slicing_.firstUnits && isVisible()) {
    snapshot_ = viewport()->grab();
  }
  slicer_ = std::make_unique<DocumentSlicer>(crlf_, slicing_);
  const auto t0 = std::chrono::steady_clock::now();
  {
    Programmatic mark(programmatic_);
    // The document splits at CR LF itself, so the kept text serves as the
    // input without another copy. The widget's own replacement of the whole
    // content also clears the undo history and puts the cursor at the start.
    QPlainTextEdit::setPlainText(Borrow(slicer_->Next()));
  }
  slicer_->Took(std::chrono::steady_clock::now() - t0);
  if (slicer_->Done()) {
    finishBuild();
    return;
  }
  building_ = true;
  // Slices append only; nothing of them is for the user to undo.
  doc()->setUndoRedoEnabled(false);
  updateBusy();
  if (selectAllPending_) {
    Programmatic mark(programmatic_);
    selectAll();
  }
  showViewEarly();
  sliceTimer_->start();
}

void MemoEditor::buildSlice() {
  if (!building_) return;
  const auto t0 = std::chrono::steady_clock::now();
  {
    Programmatic mark(programmatic_);
    QTextCursor end(doc());
    end.movePosition(QTextCursor::End);
    end.insertText(Borrow(slicer_->Next()));
  }
  slicer_->Took(std::chrono::steady_clock::now() - t0);
  if (slicer_->Done()) {
    finishBuild();
  } else {
    showViewEarly();
    sliceTimer_->start();
  }
}

void MemoEditor::finishBuild() {
  const bool sliced = building_;
  building_ = false;
  slicer_.reset();
  if (sliced) {
    doc()->setUndoRedoEnabled(true);
    updateBusy();
  }
  if (selectAllPending_) {
    selectAllPending_ = false;
    Programmatic mark(programmatic_);
    selectAll();
  }
  const QTextDocument* d = doc();
  if (crlf_.size() != static_cast<size_t>(d->characterCount() - 1 + d->blockCount() - 1)) {
    rebuildCache();
  }
  if (pendingView_) {
    const ViewPlace place = *pendingView_;
    pendingView_.reset();
    applyView(place);
  }
  viewShown_ = false;
  if (!snapshot_.isNull()) {
    snapshot_ = QPixmap();
    viewport()->update();
  }
  Guarded([this] { emit documentBuilt(); });
  // The input that waited for this text.
  hold_->Resume();
}

void MemoEditor::completeDocument() const {
  auto* self = const_cast<MemoEditor*>(this);
  self->startBuild();
  while (self->building_) self->buildSlice();
}

void MemoEditor::updateBusy() {
  const bool busy = building_ || work_;
  if (busy == busy_) return;
  busy_ = busy;
  // Over the whole window, as input anywhere in it waits.
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

bool MemoEditor::event(QEvent* e) {
  if (e->type() == kRebuildEvent) {
    rebuildPosted_ = false;
    Guarded([this] { startBuild(); });
    return true;
  }
  if (pending_ && IsInput(e->type())) Guarded([this] { startBuild(); });
  return QPlainTextEdit::event(e);
}

bool MemoEditor::viewportEvent(QEvent* e) {
  // A drop is not held with the rest of the input (see below); it acts on
  // the work's result.
  if (work_ && (e->type() == QEvent::DragEnter || e->type() == QEvent::Drop)) {
    Guarded([this] { SettleWork(); });
    completeDocument();
  }
  if (building_) {
    if (e->type() == QEvent::Paint && !snapshot_.isNull()) {
      QPainter(viewport()).drawPixmap(0, 0, snapshot_);
      return true;
    }
    // A drop is not held with the rest of the input: it needs the whole
    // text under it now.
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::Drop) completeDocument();
  }
  if (pending_) {
    if (e->type() == QEvent::Paint) {
      // A paint that comes before the rebuild would show the text that
      // went; the rebuild moves the view, which must not happen inside a
      // paint, so this paint gives way to the next.
      Guarded([this] { startBuild(); });
      viewport()->update();
      return true;
    }
    if (IsInput(e->type())) Guarded([this] { startBuild(); });
  }
  return QPlainTextEdit::viewportEvent(e);
}

QTextDocument* MemoEditor::document() const {
  completeDocument();
  return doc();
}

QTextCursor MemoEditor::textCursor() const {
  completeDocument();
  return QPlainTextEdit::textCursor();
}

void MemoEditor::setTextCursor(const QTextCursor& cursor) {
  completeDocument();
  QPlainTextEdit::setTextCursor(cursor);
}

void MemoEditor::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
  completeDocument();
  QPlainTextEdit::moveCursor(operation, mode);
}

void MemoEditor::insertPlainText(const QString& text) {
  completeDocument();
  QPlainTextEdit::insertPlainText(text);
}

QString MemoEditor::toPlainText() const {
  completeDocument();
  return QPlainTextEdit::toPlainText();
}

int MemoEditor::blockCount() const {
  completeDocument();
  return QPlainTextEdit::blockCount();
}

void MemoEditor::SelectAll() {
  if (DocumentPending()) {
    selectAllPending_ = true;
    if (!building_) return;
  }
  Programmatic mark(programmatic_);
  selectAll();
}

int MemoEditor::offsetOf(int position) const {
  // Each line break before position is one document character but two code
  // units of CR LF; the block number counts the breaks before it.
  return position + doc()->findBlock(position).blockNumber();
}

std::u16string_view MemoEditor::selectedView() const {
  if (cacheStale_) rebuildCache();
  if (selectAllPending_) return crlf_;
  // A rebuild puts the cursor at the start with nothing selected.
  if (pending_) return {};
  // While a build is under way the document holds a leading part of the
  // text, so its positions still map into the kept text.
  const QTextCursor cursor = QPlainTextEdit::textCursor();
  if (!cursor.hasSelection()) return {};
  const int from = offsetOf(cursor.selectionStart());
  const int to = offsetOf(cursor.selectionEnd());
  return std::u16string_view(crlf_).substr(static_cast<size_t>(from),
                                           static_cast<size_t>(to - from));
}

std::u16string MemoEditor::selectedText() const { return std::u16string(selectedView()); }

void MemoEditor::CopyToClipboard(ClipboardAccess& clipboard) {
  // The clipboard makes its own copy in its own line breaks; a whole document
  // need not be copied once more on the way there.
  const std::u16string_view selection = selectedView();
  if (selection.empty()) return;
  clipboard.writeText(selection);
}

QMimeData* MemoEditor::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  data->setText(linebreaks::ToLf(selectedText()));
  return data;
}

void MemoEditor::rebuildCache() const {
  const QTextDocument* d = doc();
  crlf_ = linebreaks::FromParagraphs(d->toRawText(), d->blockCount() - 1);
  cacheStale_ = false;
}

void MemoEditor::documentChanged(int position, int /*removed*/, int added) {
  // While the document lags, the kept text is the content.
  if (programmatic_ > 0 || cacheStale_ || DocumentPending()) return;
  // Rebuild only the changed stretch: the text before position is as it was,
  // and so is everything after the added characters (Qt sometimes reports a
  // wider stretch than changed, never a narrower one).
  const QTextDocument* doc = this->doc();
  const int length = doc->characterCount() - 1;
  const size_t newSize = static_cast<size_t>(length + doc->blockCount() - 1);
  const int from = std::clamp(position, 0, length);
  const int to = std::clamp(position + added, from, length);
  const size_t fromOffset = static_cast<size_t>(offsetOf(from));
  const size_t toOffset = static_cast<size_t>(offsetOf(to));
  const size_t tail = newSize - toOffset;
  if (tail > crlf_.size() || crlf_.size() - tail < fromOffset) {
    cacheStale_ = true;
    return;
  }
  QTextCursor span(const_cast<QTextDocument*>(doc));
  span.setPosition(from);
  span.setPosition(to, QTextCursor::KeepAnchor);
  const QString raw = span.selectedText();
  const std::u16string replacement = linebreaks::FromParagraphs(
      raw, doc->findBlock(to).blockNumber() - doc->findBlock(from).blockNumber());
  crlf_.replace(fromOffset, crlf_.size() - tail - fromOffset, replacement);
  if (crlf_.size() != newSize) cacheStale_ = true;
}

void MemoEditor::userEdited() {
  if (programmatic_ > 0 || DocumentPending()) return;
  // A new edit of the user's own: the replacements undone before it cannot
  // come back.
  if (!widgetUndo_) history_.ClearRedo();
  Guarded([this] { emit changed(); });
}

void MemoEditor::GiveFocus() {
  setFocus(Qt::OtherFocusReason);
  updateFocus();
}

void MemoEditor::updateFocus() {
  const bool now = window()->focusWidget() == this && isVisibleTo(window());
  if (now == focused_) return;
  focused_ = now;
  Guarded([this] {
    if (focused_)
      emit entered();
    else
      emit exited();
  });
}

void MemoEditor::focusInEvent(QFocusEvent* e) {
  QPlainTextEdit::focusInEvent(e);
  updateFocus();
}

void MemoEditor::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  updateFocus();
}

void MemoEditor::keyPressEvent(QKeyEvent* e) {
  if (onKeyDown) {
    int key = e->key();
    Guarded([&] { onKeyDown(key, e->modifiers()); });
    if (key == 0) {
      e->accept();
      return;
    }
  }
  const bool ctrlY =
      e->key() == Qt::Key_Y && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  if (e->matches(QKeySequence::Undo) && !isReadOnly()) {
    e->accept();
    Undo();
    return;
  }
  if ((e->matches(QKeySequence::Redo) || ctrlY) && !isReadOnly()) {
    e->accept();
    Redo();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void MemoEditor::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu(e->pos());
  // The menu's undo and redo are the editor's, whole-text steps included.
  for (QAction* action : menu->actions()) {
    const bool undo = action->objectName() == QLatin1String("edit-undo");
    const bool redo = action->objectName() == QLatin1String("edit-redo");
    if (!undo && !redo) continue;
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    action->setEnabled(!isReadOnly() && (undo ? CanUndo() : CanRedo()));
    connect(action, &QAction::triggered, this, [this, undo] { undo ? Undo() : Redo(); });
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

}  // namespace vellumor
