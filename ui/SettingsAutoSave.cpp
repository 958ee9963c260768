#include "ui/SettingsAutoSave.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QEvent>
#include <QWidget>

#include "platform/window/ErrorBox.h"

namespace vellumor {

SettingsAutoSave::SettingsAutoSave(const SettingsDocument& document, std::function<void()> compose,
                                   std::function<bool()> write, QObject* parent,
                                   std::chrono::milliseconds delay)
    : QObject(parent),
      document_(document),
      onDisk_(document),
      compose_(std::move(compose)),
      write_(std::move(write)) {
  timer_.setSingleShot(true);
  timer_.setInterval(delay);
  connect(&timer_, &QTimer::timeout, this, [this] { Guarded([this] { Save(); }); });
}

void SettingsAutoSave::WatchWindow(QWidget* window) { window->installEventFilter(this); }

void SettingsAutoSave::WatchSwitch(QAbstractButton* button) {
  connect(button, &QAbstractButton::toggled, this, &SettingsAutoSave::Changed);
}

void SettingsAutoSave::WatchList(QAbstractItemModel* list) {
  connect(list, &QAbstractItemModel::rowsInserted, this, &SettingsAutoSave::Changed);
  connect(list, &QAbstractItemModel::rowsRemoved, this, &SettingsAutoSave::Changed);
  connect(list, &QAbstractItemModel::modelReset, this, &SettingsAutoSave::Changed);
  connect(list, &QAbstractItemModel::dataChanged, this, &SettingsAutoSave::Changed);
}

void SettingsAutoSave::Changed() {
  // Starting a running timer begins its interval again: with a delay of 1000 ms, changes at 0, 600
  // and 1200 ms give one save at about 2200 ms.
  if (!stopped_) timer_.start();
}

void SettingsAutoSave::Stop() {
  stopped_ = true;
  timer_.stop();
}

bool SettingsAutoSave::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
      Changed();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void SettingsAutoSave::Save() {
  if (stopped_) return;
  compose_();
  // compose_ updates the document behind document_, so the comparison must follow it.
  if (document_ == onDisk_) return;
  // onDisk_ advances only on success; otherwise the next Save() would take unwritten values for
  // saved ones.
  if (write_()) onDisk_ = document_;
}

}  // namespace vellumor
