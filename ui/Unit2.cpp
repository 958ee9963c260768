#include "ui/Unit2.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/window/DialogMinimise.h"
#include "platform/window/ErrorBox.h"
#include "platform/window/WindowFrame.h"
#include "ui/Controls.h"

namespace vellumor {
namespace {

// The list box fires its key handler before it acts on the key, and its
// mouse-up handler after it has acted on the release, so that the handler
// sees the selection the click made.
class ExclusionListBox final : public QListWidget {
 public:
  explicit ExclusionListBox(TForm2* form) : QListWidget(form), form_(form) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    Guarded([&] { form_->ExListKeyDown(this, key, modifiers); });
    if (key == 0) {
      event->accept();
      return;
    }
    QListWidget::keyPressEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QListWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    Guarded([&] { form_->ExListMouseUp(this, button, modifiers, at.x(), at.y()); });
  }

 private:
  TForm2* form_;
};

// Two texts are the same item when the user's language maps them to the same
// lower case or the same upper case: "straße" and "STRASSE" meet only in upper
// case, and in Turkish "I" and "i" are different letters.
bool SameIgnoringCase(const QLocale& locale, const QString& lowerText, const QString& upperText,
                      const QString& item) {
  return locale.toLower(item) == lowerText || locale.toUpper(item) == upperText;
}

void AppendToList(QListWidget* list, const QString& text) {
  const int before = list->count();
  if (before == std::numeric_limits<int>::max())
    throw std::runtime_error("Unable to insert a line");
  list->addItem(text);
  if (list->count() != before + 1) throw std::runtime_error("Unable to insert a line");
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  // A dialog would otherwise make one of its buttons the default, and Enter in
  // the edit box or the list would press it.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(geometry);
  ClickOnEnter(button);
  return button;
}

}  // namespace

TForm2::TForm2(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  InstallAccessibility();
  setWindowTitle(QStringLiteral("Exclusion List"));
  setFixedSize(270, 231);
  setFont(FormFont());
  frame_ = new WindowFrame(this);
  CreateComponents();
  ConnectHandlers();
  new DialogMinimise(this, owner ? owner->window() : nullptr);
}

void TForm2::CreateComponents() {
  // Created in tab order, so the focus chain is the tab order.
  ExList = new ExclusionListBox(this);
  ExList->setGeometry(8, 8, 129, 213);
  ExList->setSelectionMode(QAbstractItemView::SingleSelection);
  ExList->setContextMenuPolicy(Qt::PreventContextMenu);

  btnAdd = MakeButton(this, QStringLiteral("Add"), QRect(168, 35, 96, 25));

  edAdd = new QLineEdit(this);
  edAdd->setGeometry(143, 8, 121, 21);
  edAdd->setMaxLength(std::numeric_limits<int>::max());
  edAdd->installEventFilter(this);

  btnClose = MakeButton(this, QStringLiteral("Close"), QRect(189, 198, 75, 25));
  btnDelete = MakeButton(this, QStringLiteral("Delete"), QRect(187, 82, 75, 25));
  btnDelete->setEnabled(false);
  btnDeleteAll = MakeButton(this, QStringLiteral("Delete All"), QRect(187, 113, 75, 25));
  btnDeleteAll->setEnabled(false);

  Label1 = new QLabel(
      QStringLiteral("Items in List will stay in lowercase regardless of case changes"), this);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Label1->setWordWrap(true);
  // Sized for Tahoma; a substitute face may wrap onto a fourth line, which
  // still fits above "Close", so the label grows rather than cut the text.
  Label1->setGeometry(143, 144, 114, std::max(48, Label1->heightForWidth(114)));

  setTabOrder(ExList, btnAdd);
  setTabOrder(btnAdd, edAdd);
  setTabOrder(edAdd, btnClose);
  setTabOrder(btnClose, btnDelete);
  setTabOrder(btnDelete, btnDeleteAll);
  ExList->setFocus();
  ExList->setAccessibleName(windowTitle());
  edAdd->setAccessibleName(QStringLiteral("New item"));
  for (QPushButton* button : {btnAdd, btnClose, btnDelete, btnDeleteAll}) FitCaption(button);

  PopupMenu1 = new QMenu(this);
  // The shortcut is only shown: the Delete key reaches the list's key handler,
  // with Ctrl or without, and a real shortcut would take Ctrl+Del from it.
  miDelete = PopupMenu1->addAction(QStringLiteral("Delete Item\tCtrl+Del"));
  miDeleteAll = PopupMenu1->addAction(QStringLiteral("Delete All"));
}

void TForm2::ConnectHandlers() {
  connect(btnAdd, &QPushButton::clicked, this,
          [this] { Guarded([this] { btnAddClick(btnAdd); }); });
  connect(btnClose, &QPushButton::clicked, this,
          [this] { Guarded([this] { btnCloseClick(btnClose); }); });
  connect(btnDelete, &QPushButton::clicked, this,
          [this] { Guarded([this] { miDeleteClick(btnDelete); }); });
  connect(btnDeleteAll, &QPushButton::clicked, this,
          [this] { Guarded([this] { miDeleteAllClick(btnDeleteAll); }); });
  connect(miDelete, &QAction::triggered, this,
          [this] { Guarded([this] { miDeleteClick(miDelete); }); });
  connect(miDeleteAll, &QAction::triggered, this,
          [this] { Guarded([this] { miDeleteAllClick(miDeleteAll); }); });
}

void TForm2::ShowDialog() {
  if (!placed_) {
    frame_->CentreOver(parentWidget() ? parentWidget()->window() : nullptr);
    placed_ = true;
  }
  // Any window may be offered a minimise command; showing undoes that.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

std::vector<std::u16string> TForm2::Items() const {
  std::vector<std::u16string> items;
  items.reserve(static_cast<size_t>(ExList->count()));
  for (int i = 0; i < ExList->count(); ++i) {
    const QString text = ExList->item(i)->text();
    items.emplace_back(reinterpret_cast<const char16_t*>(text.utf16()),
                       static_cast<size_t>(text.size()));
  }
  return items;
}

void TForm2::AppendItem(const std::u16string& text) {
  AppendToList(ExList, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

int TForm2::ItemIndex() const {
  const QList<QListWidgetItem*> selected = ExList->selectedItems();
  return selected.isEmpty() ? -1 : ExList->row(selected.first());
}

void TForm2::btnAddClick(QObject* /*Sender*/) {
  const QString text = edAdd->text();
  if (text.isEmpty()) return;
  const QLocale locale;
  const QString lowerText = locale.toLower(text);
  const QString upperText = locale.toUpper(text);
  for (int i = 0; i < ExList->count(); ++i) {
    if (SameIgnoringCase(locale, lowerText, upperText, ExList->item(i)->text())) return;
  }
  AppendToList(ExList, text);
  edAdd->clear();
}

void TForm2::edAddKeyPress(QObject* Sender, char16_t& Key) {
  switch (Key) {
    case u'\r':
      btnAddClick(Sender);
      break;
    case u'!':
    case u'.':
    case u'?':
      Key = 0;
      break;
    default:
      if (Key >= u'0' && Key <= u'9') Key = 0;
      break;
  }
}

void TForm2::ExListKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers /*Shift*/) {
  if (ExList->count() > 0 && Key == Qt::Key_Delete) miDeleteClick(Sender);
}

void TForm2::ExListMouseUp(QObject* /*Sender*/, Qt::MouseButton Button,
                           Qt::KeyboardModifiers /*Shift*/, int X, int Y) {
  if (Button == Qt::RightButton) {
    const QPoint at(X, Y);
    int row = -1;
    if (ExList->viewport()->rect().contains(at)) {
      if (QListWidgetItem* item = ExList->itemAt(at)) row = ExList->row(item);
    }
    ExList->setCurrentRow(row);  // -1 clears the selection
    if (ItemIndex() >= 0) PopupMenu1->popup(ExList->viewport()->mapToGlobal(at));
  }
  const bool selected = ItemIndex() >= 0;
  btnDeleteAll->setEnabled(selected);
  btnDelete->setEnabled(selected);
}

void TForm2::miDeleteClick(QObject* /*Sender*/) {
  const int index = ItemIndex();
  if (index >= 0) delete ExList->takeItem(index);
  ExList->clearSelection();
  btnDeleteAll->setEnabled(false);
  btnDelete->setEnabled(false);
}

void TForm2::miDeleteAllClick(QObject* /*Sender*/) {
  ExList->clear();
  btnDeleteAll->setEnabled(false);
  btnDelete->setEnabled(false);
}

void TForm2::btnCloseClick(QObject* /*Sender*/) { hide(); }

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edAdd && event->type() == QEvent::KeyPress) return FilterTyping(event);
  return QDialog::eventFilter(watched, event);
}

bool TForm2::FilterTyping(QEvent* event) {
  // Only typed characters pass the filter; a paste arrives as a key sequence
  // with a control character, or not as a key at all, and is let through.
  const auto* key = static_cast<QKeyEvent*>(event);
  QString typed = key->text();
  if (typed.isEmpty() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    typed = QStringLiteral("\r");
  }
  if (typed.isEmpty()) return false;
  QString kept;
  bool seen = false;
  Guarded([&] {
    for (const QChar c : typed) {
      char16_t unit = c.unicode();
      edAddKeyPress(edAdd, unit);
      if (unit != 0) kept += QChar(unit);
    }
    seen = true;
  });
  // An error part-way leaves the rest unseen; the key then goes on as typed.
  if (!seen) return false;
  if (kept == typed) return false;
  if (!kept.isEmpty()) edAdd->insert(kept);
  return true;
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Esc and Enter mean nothing to this dialog as a whole; QDialog would close
  // on Esc and press a default button on Enter.
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): QDialog's handler is skipped on purpose
  QWidget::keyPressEvent(event);
}

}  // namespace vellumor
