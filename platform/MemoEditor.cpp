#include "platform/MemoEditor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "platform/ClipboardAccess.h"
#include "platform/ClipboardRetry.h"
#include "platform/ErrorBox.h"
#include "platform/LineBreaks.h"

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

QString Borrow(const std::u16string& s) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(s.data()),
                              static_cast<qsizetype>(s.size()));
}

}  // namespace

MemoEditor::MemoEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);

  // contentsChange comes before contentsChanged (textChanged), so the kept
  // text is current when a change handler reads it.
  connect(document(), &QTextDocument::contentsChange, this, &MemoEditor::documentChanged);
  connect(this, &QPlainTextEdit::textChanged, this, &MemoEditor::userEdited);
  // Focus can move inside an inactive window without any focus event
  // reaching the editor.
  connect(qApp, &QApplication::focusChanged, this, [this] { updateFocus(); });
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
  // The document knows whether it is empty; no need to bring the kept text
  // up to date for that.
  if (document()->isEmpty()) return;
  replaceAll(std::u16string());
}

void MemoEditor::addLine(std::u16string_view line) {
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

void MemoEditor::setText(std::u16string_view text) {
  if (cacheStale_) rebuildCache();
  // The kept text is in CR LF form already, so an exact match needs no
  // conversion to be known equal.
  if (text == crlf_) return;
  std::u16string next = linebreaks::ToCrLf(text);
  if (next == crlf_) return;
  replaceAll(std::move(next));
  Guarded([this] { emit changed(); });
}

void MemoEditor::replaceAll(std::u16string&& crlf) {
  {
    Programmatic mark(programmatic_);
    // The document splits at CR LF itself, so the kept text serves as the
    // input without another copy.
    setPlainText(Borrow(crlf));
  }
  crlf_ = std::move(crlf);
  cacheStale_ = false;
  const QTextDocument* doc = document();
  if (crlf_.size() != static_cast<size_t>(doc->characterCount() - 1 + doc->blockCount() - 1)) {
    rebuildCache();
  }
}

void MemoEditor::SelectAll() { selectAll(); }

int MemoEditor::offsetOf(int position) const {
  // Each line break before position is one document character but two code
  // units of CR LF; the block number counts the breaks before it.
  return position + document()->findBlock(position).blockNumber();
}

std::u16string_view MemoEditor::selectedView() const {
  if (cacheStale_) rebuildCache();
  const QTextCursor cursor = textCursor();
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
  const QTextDocument* doc = document();
  crlf_ = linebreaks::FromParagraphs(doc->toRawText(), doc->blockCount() - 1);
  cacheStale_ = false;
}

void MemoEditor::documentChanged(int position, int /*removed*/, int added) {
  if (programmatic_ > 0 || cacheStale_) return;
  // Rebuild only the changed stretch: the text before position is as it was,
  // and so is everything after the added characters (Qt sometimes reports a
  // wider stretch than changed, never a narrower one).
  const QTextDocument* doc = document();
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
  if (programmatic_ > 0) return;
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
  QPlainTextEdit::keyPressEvent(e);
}

}  // namespace vellumor
