#pragma once

#include <QPlainTextEdit>
#include <functional>

#include "TextEditor.h"

namespace vellumor {

class ClipboardAccess;

// The multi-line editor behind JvMemo1. It holds CR LF line breaks as far as
// every reader can tell, and raises change notifications exactly by the
// TextEditor contract: none from clear or an equal setText, one after addLine,
// one per user edit.
class MemoEditor : public QPlainTextEdit, public TextEditor {
  Q_OBJECT
 public:
  explicit MemoEditor(QWidget* parent = nullptr);

  // TextEditor
  std::u16string text() const override;
  void clear() override;
  void addLine(std::u16string_view line) override;
  void setText(std::u16string_view text) override;

  void SelectAll();                       // no notification
  std::u16string selectedText() const;    // CR LF line breaks
  // The editor's own copy command: puts the selection on the clipboard
  // through the seam; an empty selection leaves the clipboard as it was.
  void CopyToClipboard(ClipboardAccess& clipboard);

  // OnKeyDown: key is the virtual-key-like code (Qt::Key value); setting it to
  // 0 consumes the key. Modifiers are Qt's.
  std::function<void(int& key, Qt::KeyboardModifiers modifiers)> onKeyDown;

 signals:
  void changed();  // OnChange
  void entered();  // OnEnter: focus moved into the editor
  void exited();   // OnExit: focus moved out of the editor

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace vellumor
