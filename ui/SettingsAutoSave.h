#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

#include "settings/SettingsDocument.h"

class QAbstractButton;
class QAbstractItemModel;
class QWidget;

namespace vellumor {

// The settings file follows the run instead of waiting for its end: about a
// second after the last change the file keeps, the window's values are put
// into the document and the document is written, with the same atomic save
// and the same bytes as the end of the run. An end the program never sees
// (SIGKILL, the X server gone, a power cut) then loses at most that second.
//
// One single-shot timer, restarted by every change, so a drag of the window
// or a burst of edits is written once. A document that comes out as the file
// already has it is not written again. A failed write is left to the end of
// the run, which writes and reports as it always has; the next change tries
// again.
class SettingsAutoSave : public QObject {
 public:
  static constexpr std::chrono::milliseconds kDelay{1000};

  // document: the one the file was read into, as it is on disk now.
  // compose: puts the window's current values into it. write: writes it to
  // the file, true on success.
  SettingsAutoSave(const SettingsDocument& document, std::function<void()> compose,
                   std::function<bool()> write, QObject* parent,
                   std::chrono::milliseconds delay = kDelay);

  // What counts as a change: the window's place, size, state or visibility;
  // the switch's state; items added to or taken from the list.
  void WatchWindow(QWidget* window);
  void WatchSwitch(QAbstractButton* button);
  void WatchList(QAbstractItemModel* list);

  void Changed();
  bool Pending() const { return timer_.isActive(); }
  // From the next change on; a test need not wait the whole second.
  void SetDelay(std::chrono::milliseconds delay) { timer_.setInterval(delay); }
  // The end of the run writes the file itself from here on.
  void Stop();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Save();

  const SettingsDocument& document_;
  SettingsDocument onDisk_;
  std::function<void()> compose_;
  std::function<bool()> write_;
  QTimer timer_;
  bool stopped_ = false;
};

}  // namespace vellumor
