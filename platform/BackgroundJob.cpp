/*
 * Runs a callable on its own QThread, which must have finished before the destructor may delete
 * it.
 */
#include "platform/BackgroundJob.h"

#include <QThread>
#include <utility>

namespace vellumor {

BackgroundJob::BackgroundJob(std::function<void()> job) : thread_(QThread::create(std::move(job))) {
  thread_->start();
}

BackgroundJob::~BackgroundJob() {
  Wait();
  delete thread_;
}

void BackgroundJob::Wait() { thread_->wait(); }

}  // namespace vellumor
