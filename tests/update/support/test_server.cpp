/*
 * Serves test routes over HTTP or HTTPS on a loopback port. The constructor loads the
 * once-per-process certificate into a TLS context, binds a listener to a port the system picks,
 * and starts an acceptor thread that runs serve. serve gives each accepted socket its own thread
 * running answer. answer reads the request head, records its path and head under mutex_, and
 * writes the chosen route's status line, headers and body in chunks. The destructor sets stop_,
 * joins every thread, then closes the listener and frees the context.
 */
#include "update/support/test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Any status other than these three still gets a non-empty reason phrase.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// One connection's byte stream, plain or TLS.
class Stream {
 public:
  // A null context leaves the stream plain; otherwise the handshake runs here and is bounded by
  // the ten-second socket timeouts that serve sets. After a failed handshake, answer returns at
  // once.
  Stream(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  // Shutdown is sent only after a successful handshake, but the socket is closed in every case, so
  // the Stream owns fd.
  ~Stream() {
    if (ssl_ != nullptr) {
      if (!failed_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }
  bool failed() const { return failed_; }

  // The request head, up to its blank line; empty when the peer closed or sent too much.
  std::string read_head() {
    std::string head;
    char buffer[4096];
    // A head that reaches 16384 bytes without a blank line is returned as it was read. Bytes read
    // after the blank line stay in head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      const int got = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
      // A closed peer, a timeout or a TLS error gives an empty head, which has no spaces, so
      // answer returns.
      if (got <= 0) return {};
      head.append(buffer, static_cast<size_t>(got));
    }
    return head;
  }

  // Loops because one send or SSL_write may take only part of the bytes; MSG_NOSIGNAL turns a
  // closed peer into an error instead of SIGPIPE.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const int put = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                           : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (put <= 0) {
        if (!ssl_ && put < 0 && errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

}  // namespace

const Certificate& run_certificate() {
  // A function-local static, so the certificate is made only once; the process id in the folder
  // name keeps parallel test processes apart.
  static const Certificate made = [] {
    const fs::path folder = fs::temp_directory_path() / ("velmora-test-cert-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Certificate c{folder / "server.crt", folder / "server.key"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" + c.key.string() + "' -out '" +
        c.certificate.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificate");
    // Removed when the test process ends.
    static const fs::path cleanup = folder;
    // An atexit function cannot capture, so the folder is reached through the static cleanup.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(cleanup, ignored);
    });
    return c;
  }();
  return made;
}

// last_active_ starts at construction, so a server that is never asked anything still stops after
// idle_limit_.
TestServer::TestServer(Mode mode, std::chrono::seconds idle_limit)
    : mode_(mode), idle_limit_(idle_limit), last_active_(std::chrono::steady_clock::now().time_since_epoch().count()) {
  // Ignored for the whole process, so a TLS write to a closed peer cannot end the test run.
  std::signal(SIGPIPE, SIG_IGN);
  // A proxy of the machine's environment must not stand between the tests and this server.
  ::setenv("no_proxy", "127.0.0.1", 1);
  if (mode_ == Mode::Https) {
    const Certificate& c = run_certificate();
    SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
    if (tls == nullptr || SSL_CTX_use_certificate_file(tls, c.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls, c.key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("the test server's TLS set-up failed");
    tls_ = tls;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads back the port it chose.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("the test server cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { serve(); });
}

// Joins finish quickly because the waits in answer check stop_ every 20 ms; listener_ is already
// -1 if serve stopped for idleness.
TestServer::~TestServer() {
  stop_ = true;
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

// An answer that is already running keeps the Route it looked up through its own shared_ptr.
void TestServer::route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::make_shared<const Route>(std::move(route));
}

std::string TestServer::base() const {
  return (mode_ == Mode::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TestServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void TestServer::serve() {
  auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
  while (!stop_) {
    pollfd watch{listener_, POLLIN, 0};
    // Polling in 50 ms steps lets the loop notice stop_ and idleness; with the default 120 s
    // limit, two idle minutes with no answer running end the loop.
    if (::poll(&watch, 1, 50) <= 0) {
      if (answering_ == 0 && now() - last_active_ > idle_limit_.count()) break;
      continue;
    }
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    last_active_ = now();
    ++answering_;
    // Bounds each blocking read, write and handshake, so a silent client cannot hold its thread
    // for ever.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd, now] {
      answer(fd);
      // Updated before answering_ drops, so the idle check never sees zero answers together with
      // an old time.
      last_active_ = now();
      --answering_;
    });
  }
  // Stopped for idleness: a late client is refused at once rather than left waiting.
  ::close(listener_);
  listener_ = -1;
}

void TestServer::answer(int fd) {
  Stream stream(fd, static_cast<SSL_CTX*>(tls_));
  if (stream.failed()) return;
  const std::string head = stream.read_head();
  // The path lies between the first two spaces: "GET /latest.json HTTP/1.1" gives "/latest.json".
  const size_t first_space = head.find(' ');
  const size_t second_space = head.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  const std::string path = head.substr(first_space + 1, second_space - first_space - 1);
  std::shared_ptr<const Route> route;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    heads_.push_back(head);
    if (auto found = routes_.find(path); found != routes_.end()) route = found->second;
  }
  // An unknown path gets a 404 with an empty body.
  const Route missing{.status = 404};
  const Route& r = route ? *route : missing;
  const uint64_t length = r.repeat_to != 0 ? r.repeat_to : r.body.size();
  auto alive = [this] { return !stop_; };
  // Waits in short steps, so that stopping the server never waits for a long delay.
  auto wait = [&](std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (alive() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
  };
  wait(r.head_delay);
  // Without Content-Length, the client learns that the body has ended only when the connection
  // closes.
  const std::string length_line = r.announce_length ? "\r\nContent-Length: " + std::to_string(length) : "";
  if (!alive() || !stream.write("HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + length_line +
                                "\r\nConnection: close\r\n" + r.headers + "\r\n"))
    return;
  for (uint64_t sent = 0; sent < length;) {
    wait(r.chunk_delay);
    if (!alive()) return;
    // A repeated body is cut from its pattern, so any length costs no memory here.
    const uint64_t offset = r.repeat_to != 0 ? sent % r.body.size() : sent;
    // Each piece stops at the end of the pattern. For body "abc" with repeat_to 7, the pieces are
    // "abc", "abc", "a".
    const size_t size = static_cast<size_t>(std::min<uint64_t>({uint64_t{r.chunk}, length - sent, uint64_t{r.body.size()} - offset}));
    if (!stream.write(std::string_view(r.body).substr(static_cast<size_t>(offset), size))) return;
    sent += size;
  }
}

}  // namespace test_support
