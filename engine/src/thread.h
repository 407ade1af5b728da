#pragma once
// Threads with a name and a given stack size (std::thread can set neither): the search recursion
// needs 16 MiB, and the names show in debuggers and `top -H`.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace korvane {

inline constexpr size_t SEARCH_STACK_SIZE = 16 * 1024 * 1024;

class NamedThread {
 public:
  NamedThread() = default;
  // Starts `body` on a new thread; the error is the failed call's text ("pthread_create: ...").
  static std::expected<NamedThread, std::string> start(std::string name, size_t stack_size,
                                                       std::function<void()> body);
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  // A thread still running is joined: no thread outlives its handle.
  ~NamedThread();

  bool joinable() const { return started_; }
  // Waits for the thread without a time limit; a failing wait ends the process.
  void join();

 private:
  unsigned long handle_ = 0;  // pthread_t
  bool started_ = false;
};

}  // namespace korvane
