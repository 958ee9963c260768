#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "platform/shortcuts/GlobalShortcuts.h"

class QKeySequenceEdit;
class QLabel;
class QPushButton;

namespace vellumor {

// "Global Shortcuts": one key per case mode, each changeable or switched
// off. Owned by the main window; closing it only hides it. What became of
// each key is shown beside it, a key another program holds among them.
class TGlobalShortcutsDialog : public QDialog {
  Q_OBJECT
 public:
  // apply takes the keys chosen and tells what became of each.
  using Apply = std::function<ShortcutGrabs(const GlobalShortcutKeys& keys)>;
  TGlobalShortcutsDialog(Apply apply, QWidget* owner = nullptr);

  std::array<QKeySequenceEdit*, kGlobalShortcutCount> edKey{};
  std::array<QPushButton*, kGlobalShortcutCount> btnOff{};
  std::array<QLabel*, kGlobalShortcutCount> lblState{};
  QLabel* lblSession = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // Shows the keys in use and what became of them.
  void ShowKeys(const GlobalShortcutKeys& keys, const ShortcutGrabs& grabs);
  GlobalShortcutKeys Keys() const;
  static QString StateText(ShortcutGrab grab);

 private:
  void btnOKClick();
  Apply apply_;
};

}  // namespace vellumor
