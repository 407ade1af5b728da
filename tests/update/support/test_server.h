#pragma once
// A small HTTP(S) server for the update tests: listens on 127.0.0.1 only, on a port the system
// picks, with a certificate made for the run by the openssl command. Each route answers with a
// status and a body sent in chunks of a chosen size, after chosen delays. Its destructor stops it
// at once; a test that never gets there (it hangs) leaves a server that stops by itself once it
// has been idle for a while: no answer running and no request for that long.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct Route {
  int status = 200;
  std::string body;
  size_t chunk = 65536;
  std::chrono::milliseconds head_delay{0};   // before the status line
  std::chrono::milliseconds chunk_delay{0};  // before every chunk of the body
  uint64_t repeat_to = 0;  // when not 0: the body repeated (and cut) to this many bytes
  bool announce_length = true;  // false: no Content-Length, the body ends when the server closes
  std::string headers;          // more header lines, each ending in "\r\n" (a redirect's Location)
};

// The certificate and key made once for this test process, for the names 127.0.0.1 and localhost.
struct Certificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
const Certificate& run_certificate();

class TestServer {
 public:
  enum class Mode { Https, Http };
  explicit TestServer(Mode mode = Mode::Https, std::chrono::seconds idle_limit = std::chrono::seconds(120));
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void route(const std::string& path, Route route);
  uint16_t port() const { return port_; }
  // "https://127.0.0.1:{port}" or "http://...".
  std::string base() const;
  // The paths asked for so far, in order, and the whole request heads.
  std::vector<std::string> requests() const;
  std::vector<std::string> heads() const;

 private:
  void serve();
  void answer(int fd);

  Mode mode_;
  int listener_ = -1;
  uint16_t port_ = 0;
  void* tls_ = nullptr;  // SSL_CTX
  std::chrono::steady_clock::duration idle_limit_;
  std::atomic<std::chrono::steady_clock::rep> last_active_;  // when a request came or an answer ended
  std::atomic<int> answering_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Route>> routes_;
  std::vector<std::string> requests_;
  std::vector<std::string> heads_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace test_support
