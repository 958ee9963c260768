#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "core/ClipboardAccess.h"

namespace vellumor {

// Reads the X11 CLIPBOARD selection on a connection of its own, in a thread
// of its own, so that an owner that is slow, hung or hostile never holds up
// the user-interface thread. The text is asked for as UTF8_STRING, then
// STRING, then text/plain;charset=utf-8; large texts arrive by the INCR
// protocol. A read never gives up on its own: the caller decides how long
// an answer may take and cancels the read (ClipboardPickUp does so). A read
// whose bytes pass the limit is dropped there and answers TooLarge; one cut
// off (a part gone before it is read, the owner gone) fails, and an answer
// in units other than bytes is no text.
class X11ClipboardReader : public ClipboardReader {
 public:
  // A reader on the display named by DISPLAY (or by display); nullptr when
  // it cannot be reached. limit is the most bytes a read may take in; 0 for
  // ClipboardReadLimit().
  static std::unique_ptr<X11ClipboardReader> Open(const char* display = nullptr,
                                                  std::uint64_t limit = 0);
  ~X11ClipboardReader() override;

  void Start(Done done, Progress progress) override;
  void Cancel() override;
  bool Arrived() const override;

 private:
  struct Worker;
  explicit X11ClipboardReader(std::unique_ptr<Worker> worker);
  void Delivered(std::uint64_t read, ClipboardRead result);
  void Progressed(std::uint64_t read);

  std::unique_ptr<QObject> context_;  // receives the worker's answers
  std::unique_ptr<Worker> worker_;
  std::uint64_t current_ = 0;
  Done done_;
  Progress progress_;
};

}  // namespace vellumor
