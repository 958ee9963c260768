#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QLineEdit;
class QPushButton;
class QLabel;
class QMenu;
class QAction;

namespace vellumor {

class WindowFrame;

// The exclusion list dialog. Non-modal, owned by the main window; closing it
// only hides it. The list box ExList is the only home of the exclusion list.
class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* owner = nullptr);

  QListWidget* ExList = nullptr;
  QPushButton* btnAdd = nullptr;
  QLineEdit* edAdd = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnDeleteAll = nullptr;
  QLabel* Label1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* miDelete = nullptr;
  QAction* miDeleteAll = nullptr;

  // Make visible and bring to the front (centred over the owner the first time).
  void ShowDialog();

  // The items in list order, for the exclusion pass and the settings store.
  std::vector<std::u16string> Items() const;
  // Appends at the end with no test at all (the settings load). Throws
  // std::runtime_error "Unable to insert a line" when the list is full.
  void AppendItem(const std::u16string& text);

  // The selected item's row, -1 when none is selected.
  int ItemIndex() const;

  // Event handlers. Qt reaches them through vellumor::Guarded; they may also
  // be called directly, as the key handlers call the add and delete ones.
  void btnAddClick(QObject* Sender);
  // Key is the typed UTF-16 code unit; 0 on return means refused.
  void edAddKeyPress(QObject* Sender, char16_t& Key);
  // Key is a Qt::Key code; 0 on return means consumed.
  void ExListKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
  // X, Y in the list's viewport (its client area).
  void ExListMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                     int Y);
  void miDeleteClick(QObject* Sender);
  void miDeleteAllClick(QObject* Sender);
  void btnCloseClick(QObject* Sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateComponents();
  void ConnectHandlers();
  bool FilterTyping(QEvent* event);

  WindowFrame* frame_ = nullptr;
  bool placed_ = false;
};

}  // namespace vellumor
