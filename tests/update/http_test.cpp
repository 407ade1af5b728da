/*
 * Tests the update HTTP client against local test servers. They cover the limit on bodies kept in
 * memory, the expected size of streamed files, status errors, cancelling, writer errors,
 * certificate trust, redirects, the request head, the environment's proxy and refused connections.
 * The Transfers fixture trusts the run's certificate for each test. Its stream() helper gathers
 * chunks into `written` and can raise the cancel flag after a given chunk. Errors read as the
 * url_text of the address, ": ", then a reason, and address() builds that prefix for the expected
 * texts.
 */
#include "update/http.h"

#include "update/support/test_server.h"
#include "update/support/testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using test_support::Route;
using test_support::TestServer;

class Transfers : public ::testing::Test {
 protected:
  Transfers() { update::testing::set_test_trust_file(test_support::run_certificate().certificate); }
  ~Transfers() override { update::testing::set_test_trust_file(std::nullopt); }

  // Dereferences the parse result unchecked: every path the tests pass makes a valid address.
  update::UpdateUrl url(const std::string& path) const { return *update::parse_update_url(server.base() + path); }
  std::string address(const std::string& path) const { return update::url_text(url(path)); }

  // The streamed body, or the error text; what reached the writer stays in `written`.
  std::string stream(const std::string& path, uint64_t expected, std::atomic<bool>& cancel, size_t cancel_after = 0) {
    written.clear();
    size_t chunks = 0;
    auto done = update::http_get_to_file(url(path), expected, cancel, [&](std::string_view chunk) -> std::expected<void, std::string> {
      written.append(chunk);
      if (++chunks == cancel_after) cancel = true;
      return {};
    });
    return done ? written : "error: " + done.error();
  }

  std::string written;

  TestServer server;
};

// MAX_IN_MEMORY_BODY is the 1048576 named in the error. A body of exactly that size is kept, and
// one byte more is refused.
TEST_F(Transfers, KeepsAManifestOfOneMebibyteAndRefusesOneByteMore) {
  server.route("/m.json", Route{.body = std::string(update::MAX_IN_MEMORY_BODY, 'm'), .chunk = 10000});
  server.route("/big.json", Route{.body = std::string(update::MAX_IN_MEMORY_BODY + 1, 'm'), .chunk = 10000});
  auto body = update::http_get(url("/m.json"));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->size(), update::MAX_IN_MEMORY_BODY);
  EXPECT_EQ(update::http_get(url("/big.json")).error(), address("/big.json") + ": larger than the expected 1048576 bytes");
}

TEST_F(Transfers, NamesTheAddressOfARefusedStatus) {
  server.route("/gone", Route{.status = 500, .body = "server error"});
  // "/missing" has no route, so the server answers 404.
  EXPECT_EQ(update::http_get(url("/missing")).error(), address("/missing") + ": HTTP 404");
  EXPECT_EQ(update::http_get(url("/gone")).error(), address("/gone") + ": HTTP 500");
  std::atomic<bool> cancel = false;
  EXPECT_EQ(stream("/gone", 100, cancel), "error: " + address("/gone") + ": HTTP 500");
  EXPECT_EQ(written, "") << "no byte of a refused answer reaches the writer";
}

// The expected size is an upper bound: "abc" passes with 10 as well as 3.
TEST_F(Transfers, StreamsShortBodiesAndStopsBeforeAChunkPastTheExpectedSize) {
  server.route("/short", Route{.body = "abc"});
  server.route("/long", Route{.body = "abcdefgh", .chunk = 4});
  server.route("/unannounced", Route{.body = "abcdefgh", .chunk = 4, .chunk_delay = 20ms, .announce_length = false});
  std::atomic<bool> cancel = false;
  EXPECT_EQ(stream("/short", 10, cancel), "abc");
  EXPECT_EQ(stream("/short", 3, cancel), "abc");
  // The announced length is checked before anything is read; a body without one is cut per chunk.
  EXPECT_EQ(stream("/long", 7, cancel), "error: " + address("/long") + ": larger than the expected 7 bytes");
  EXPECT_EQ(stream("/unannounced", 7, cancel), "error: " + address("/unannounced") + ": larger than the expected 7 bytes");
  EXPECT_EQ(written, "abcd") << "the chunk that passes the size is not written";
}

// The file comes as 40 chunks of 1000 bytes. The writer raises cancel after the third, and the
// transfer stops there.
TEST_F(Transfers, CancelStopsRightAfterTheChunkBeingWrittenAndBeforeTheFirst) {
  server.route("/file", Route{.body = std::string(40000, 'x'), .chunk = 1000, .chunk_delay = 2ms});
  std::atomic<bool> cancel = false;
  EXPECT_EQ(stream("/file", 40000, cancel, 3), "error: cancelled");
  EXPECT_TRUE(cancel);
  // `cancel` is still true from the call before, so this transfer ends before any body byte
  // arrives.
  EXPECT_EQ(stream("/file", 40000, cancel), "error: cancelled") << "set before the body";
}

TEST_F(Transfers, CancelEndsATransferWaitingForTheServer) {
  // The answer would come after half a minute; the cancel ends the wait long before.
  server.route("/slow", Route{.body = "late", .head_delay = 30000ms});
  std::atomic<bool> cancel = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream("/slow", 4, cancel), "error: cancelled");
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(Transfers, AWriterErrorEndsTheTransferWithItsText) {
  server.route("/file", Route{.body = "abcdef", .chunk = 2});
  std::atomic<bool> cancel = false;
  // The writer fails on the first chunk. Its text comes back unchanged, without the address
  // prefix.
  auto done = update::http_get_to_file(url("/file"), 6, cancel, [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("disk full"));
  });
  EXPECT_EQ(done.error(), "disk full");
}

// With the test trust file cleared, the server's certificate cannot be trusted. The handshake
// fails, so no request head ever reaches the server.
TEST_F(Transfers, RefusesACertificateItDoesNotTrust) {
  server.route("/m.json", Route{.body = "{}"});
  update::testing::set_test_trust_file(std::nullopt);  // the system's store only
  auto refused = update::http_get(url("/m.json"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(address("/m.json") + ": ")) << refused.error();
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
  EXPECT_TRUE(server.requests().empty()) << "no request is sent over an untrusted connection";
}

// Both redirects start on the HTTPS server. The one to the plain HTTP server is refused under the
// original address, and that server never sees a request.
TEST_F(Transfers, FollowsRedirectsOnlyToHttps) {
  TestServer plain(TestServer::Mode::Http);
  plain.route("/m.json", Route{.body = "plain"});
  server.route("/m.json", Route{.body = "secure"});
  server.route("/to-https", Route{.status = 302, .headers = "Location: " + server.base() + "/m.json\r\n"});
  server.route("/to-http", Route{.status = 302, .headers = "Location: " + plain.base() + "/m.json\r\n"});
  auto followed = update::http_get(url("/to-https"));
  EXPECT_EQ(followed.value_or(followed.error()), "secure");
  auto refused = update::http_get(url("/to-http"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(address("/to-http") + ": ")) << refused.error();
  EXPECT_TRUE(plain.requests().empty());
}

// Plain HTTP to a loopback address is served. heads() keeps each raw request head for checking the
// User-Agent and the absence of Accept-Encoding.
TEST(PlainHttp, ServesLoopbackAndSendsTheAgent) {
  TestServer server(TestServer::Mode::Http);
  server.route("/m.json?v=1", Route{.body = "plain"});
  auto body = update::http_get(*update::parse_update_url(server.base() + "/m.json?v=1"));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "plain");
  ASSERT_EQ(server.heads().size(), 1u);
  EXPECT_NE(server.heads()[0].find("\r\nUser-Agent: velmora/0.1.0\r\n"), std::string::npos) << server.heads()[0];
  EXPECT_EQ(server.heads()[0].find("Accept-Encoding"), std::string::npos) << "the body comes as served, undecoded";
}

TEST(PlainHttp, GoesThroughTheEnvironmentsProxy) {
  TestServer proxy(TestServer::Mode::Http);
  proxy.route("http://localhost:9/m.json", Route{.body = "via the proxy"});
  ::setenv("http_proxy", proxy.base().c_str(), 1);
  auto body = update::http_get(*update::parse_update_url("http://localhost:9/m.json"));
  ::unsetenv("http_proxy");
  EXPECT_EQ(body.value_or(body.error()), "via the proxy");
}

TEST(PlainHttp, ARefusedConnectionNamesTheAddress) {
  // A loopback socket that is bound but does not listen refuses the connection; nothing is
  // resolved and nothing leaves the machine.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding to port 0 lets the system pick a free port, and getsockname reads back which one.
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string text = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  auto failed = update::http_get(*update::parse_update_url(text));
  ::close(taken);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(text + ": ")) << failed.error();
}

}  // namespace
