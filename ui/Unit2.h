#pragma once

#include <QDialog>

class QListWidget;
class QLineEdit;
class QPushButton;
class QLabel;
class QMenu;
class QAction;

namespace vellumor {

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
  void AppendItem(const std::u16string& text);
};

}  // namespace vellumor
