#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

class QEvent;
class QKeyEvent;
class QWidget;

namespace vellumor {

// Keeps the user's input to one window while the editor's document is being
// built, and hands it on in the order it came once the document holds the
// whole text: keys, mouse buttons and moves, wheel turns and input-method
// text. Nothing typed or clicked meanwhile is lost, and nothing acts on a
// document that holds only part of the text.
//
// A key that the window would take as a shortcut (Ctrl+1 for a case button)
// is held like any other and acts as that shortcut when its turn comes. An
// event handed on may start another build (a conversion, an undo); the rest
// waits for that one in turn.
class InputHold : public QObject {
 public:
  // window: a widget of the window whose input is held. mustWait is asked at
  // each input event and before each held event is handed on; it may start
  // the pending work that decides its answer.
  InputHold(QWidget* window, std::function<bool()> mustWait);
  ~InputHold() override;
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

  // The wait may be over: the held events are handed on from the event loop.
  void Resume();
  bool Holding() const { return !held_.empty(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct Held {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
    // Makes the event to hand on, for a pointer event (see InputHold.cpp).
    std::function<std::unique_ptr<QEvent>()> remake;
  };
  bool Ours(QObject* watched, const QEvent* e) const;
  void HandOn();
  void Deliver(Held& held);
  // What the window's shortcuts would have done with the key; true when one
  // of them took it.
  bool TryShortcut(const QKeyEvent& key);
  void FocusOnClick(const QEvent& press);

  QPointer<QWidget> anchor_;
  std::function<bool()> mustWait_;
  std::deque<Held> held_;
  // The event being handed on, which the filter lets through.
  QEvent* delivering_ = nullptr;
  bool handingOn_ = false;
  bool resumePosted_ = false;
};

}  // namespace vellumor
