#pragma once

#include <QObject>

class QEvent;
class QWidget;

namespace vellumor {

// Keeps a dialog's minimise from taking its owner along. The dialog's frame
// asks for a close button only, yet some window managers add a minimise to
// every dialog, and openbox iconifies an owned window's whole family from its
// topmost owner, which would send the program to the notification area.
// A minimise made with the pointer on the dialog's title bar, where the
// frame's buttons are, is the dialog's: the owner is taken back before
// anything else hears of it. One made by the owner's frame, or a command
// while the pointer is elsewhere, goes on as the owner's. A dialog minimised
// on its own comes straight back.
class DialogMinimise : public QObject {
 public:
  // Install after the owner's own filters (the notification area's among
  // them), so that this one sees the owner's state changes first.
  DialogMinimise(QWidget* dialog, QWidget* owner);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool RefusesOwnersIconify(QEvent* event) const;
  void UndoOwnMinimise(QEvent* event);
  bool PointerOnTitleBar() const;

  QWidget* dialog_;
  QWidget* owner_;
};

}  // namespace vellumor
