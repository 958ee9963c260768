#pragma once

#include <functional>

class QThread;

namespace vellumor {

// A job on a thread of its own, started at construction, for work the
// start-up can do beside the main thread. Its end waits for the job, so a
// job that uses the application's fonts or its bus does not outlive them.
class BackgroundJob {
 public:
  explicit BackgroundJob(std::function<void()> job);
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Returns once the job has run.
  void Wait();

 private:
  QThread* thread_;
};

}  // namespace vellumor
