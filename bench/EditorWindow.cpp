/*
 * Drives the real form and its memo editor for the benchmarks. The constructor redirects the
 * settings folder, builds the form on its clipboard and reader, and hooks up signals that count
 * changes and take times. Show then waits for the window, and Prepare brings in a text and moves
 * the focus away.
 */
#include "bench/EditorWindow.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include "platform/clipboard/ClipboardStandIns.h"
#include "platform/editor/MemoEditor.h"
#include "settings/SettingsLocation.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor::bench {

EditorWindow::EditorWindow(CopyReports reports) {
  SetSettingsFolder(QFile::encodeName(settings_.path()).toStdString());
  if (reports == CopyReports::Timed) {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed,
                     [this](QClipboard::Mode m) {
                       // Notices about the mouse selection are left out.
                       if (m == QClipboard::Clipboard && !clipboard.ownsClipboard())
                         reported = Clock::now();
                     });
  }
  reader_ = OpenSystemClipboardReader(clipboard);
  form = std::make_unique<TForm1>(clipboard, clock, *reader_);
  Form2 = new TForm2(form.get());
  editor = form->JvMemo1;
  editor->viewport()->installEventFilter(&paints_);
  QObject::connect(editor, &MemoEditor::documentBuilt,
                   [this] { paintsWhenBuilt_ = paints_.paints; });
  QObject::connect(editor, &MemoEditor::changed, [this] {
    ++changes;
    changed = Clock::now();
  });
}

EditorWindow::~EditorWindow() {
  // The form was given the reader by reference, so it has to go first.
  form.reset();
  reader_.reset();
  SetSettingsFolder({});
}

bool EditorWindow::Show() {
  form->show();
  return QTest::qWaitForWindowExposed(form.get()) && QTest::qWaitForWindowActive(form.get());
}

bool EditorWindow::Prepare(const std::u16string& text) {
  const int before = Paints();
  // A text already in place is not loaded again.
  if (editor->textView() != text) {
    editor->setText(text);
    if (!Settled(before)) return false;
  }
  // The memo must lose the focus; false after five seconds if it has not.
  form->btnUpper->setFocus(Qt::MouseFocusReason);
  return QTest::qWaitFor([] { return !MemoFocused; }, 5000);
}

std::uint32_t EditorWindow::Id() const { return static_cast<std::uint32_t>(form->winId()); }

}  // namespace vellumor::bench
