#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/window/ErrorBox.h"

namespace vellumor::testing {

// What the error box would have shown, in order, while the recorder lives;
// the real box is back once it is gone.
class ErrorBoxRecorder {
 public:
  struct Box {
    QString caption;
    QString message;
  };
  ErrorBoxRecorder() {
    SetErrorBoxShower([this](const QString& caption, const QString& message) {
      boxes.push_back({caption, message});
    });
  }
  ~ErrorBoxRecorder() { SetErrorBoxShower({}); }
  ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
  ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;

  QStringList Captions() const {
    QStringList captions;
    for (const Box& box : boxes) captions << box.caption;
    return captions;
  }
  QStringList Messages() const {
    QStringList messages;
    for (const Box& box : boxes) messages << box.message;
    return messages;
  }

  std::vector<Box> boxes;
};

}  // namespace vellumor::testing
