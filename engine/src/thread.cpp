/*
 * Starts pthreads with a chosen stack size and name, and owns their handles. start packs the name
 * and body into a heap Start for pthread_create; run takes ownership of it on the new thread, sets
 * the name and runs the body. A NamedThread holds the handle while started_ is set. Moves hand the
 * handle over, and assignment, destruction and join each wait for any thread still held.
 */
#include "thread.h"

#include <memory>
#include <pthread.h>
#include <utility>

#include "os.h"

namespace korvane {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* arg) {
  // The new thread frees the Start when run returns.
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // Linux limits thread names to 15 bytes.
  ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

std::expected<NamedThread, std::string> NamedThread::start(std::string name, size_t stack_size,
                                                           std::function<void()> body) {
  pthread_attr_t attr;
  if (const int e = ::pthread_attr_init(&attr)) return std::unexpected(system_error_text("pthread_attr_init", e));
  if (const int e = ::pthread_attr_setstacksize(&attr, stack_size)) {
    ::pthread_attr_destroy(&attr);
    return std::unexpected(system_error_text("pthread_attr_setstacksize", e));
  }
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  pthread_t handle;
  const int e = ::pthread_create(&handle, &attr, run, start.get());
  ::pthread_attr_destroy(&attr);
  if (e) return std::unexpected(system_error_text("pthread_create", e));
  // The Start is given up only after pthread_create succeeds; on failure the unique_ptr still
  // frees it.
  start.release();  // the thread owns it now
  NamedThread t;
  t.handle_ = handle;
  t.started_ = true;
  return t;
}

NamedThread::NamedThread(NamedThread&& other) noexcept { *this = std::move(other); }

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // The target's own thread is waited for first, because its handle is about to be overwritten.
    if (started_) join();
    handle_ = std::exchange(other.handle_, 0);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (started_) join();
}

void NamedThread::join() {
  if (!started_) return;
  // started_ is cleared before the wait, so a later join or the destructor returns at once.
  started_ = false;
  if (const int e = ::pthread_join(static_cast<pthread_t>(handle_), nullptr))
    fatal("iş parçacığı beklenemedi: " + system_error_text("pthread_join", e));
}

}  // namespace korvane
