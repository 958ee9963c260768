#include "ui/CaseShortcuts.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace vellumor {

void ConnectKeyboard(TForm1& form) {
  for (QPushButton* button :
       {form.btnSentence, form.btnLower, form.btnUpper, form.btnTitle, form.btnToggle, form.Button1,
        form.btnClipFormat, form.btnExclusion}) {
    ClickOnEnter(button);
  }
  // Ctrl+1 to Ctrl+5 press the case buttons in their order, wherever the
  // focus is in the window; the focus stays where it is.
  const QKeyCombination keys[] = {Qt::CTRL | Qt::Key_1, Qt::CTRL | Qt::Key_2, Qt::CTRL | Qt::Key_3,
                                  Qt::CTRL | Qt::Key_4, Qt::CTRL | Qt::Key_5};
  QPushButton* const buttons[] = {form.btnSentence, form.btnLower, form.btnUpper, form.btnTitle,
                                  form.btnToggle};
  for (int i = 0; i < 5; ++i) {
    QPushButton* button = buttons[i];
    const QKeySequence sequence(keys[i]);
    auto* shortcut = new QShortcut(sequence, &form);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      if (button->isEnabled()) button->click();
    });
    button->setToolTip(button->text() + QStringLiteral(" (") +
                       sequence.toString(QKeySequence::NativeText) + QStringLiteral(")"));
  }
}

}  // namespace vellumor
