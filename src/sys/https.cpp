/*
 * Runs one GET through a libcurl easy handle, with a Transfer as the state its two callbacks and
 * https_get share. on_body checks the status once through start(), counts bytes against the limit
 * and hands each chunk to the sink; on_progress polls the cancel flag. Either callback records why
 * it stopped in Transfer::stop, which https_get reports ahead of libcurl's own result.
 */
#include "sys/https.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace sys {

namespace {

constexpr long CONNECT_TIMEOUT_MS = 20000;  // name resolution and connect, 10 s each
constexpr long IDLE_TIMEOUT_S = 20;          // no byte received for this long ends the transfer
constexpr long CHUNK_BYTES = 65536;

struct Transfer {
  CURL* curl;
  const BodySink& sink;
  uint64_t limit;
  const std::atomic<bool>* cancel;
  uint64_t total = 0;
  bool started = false;
  std::optional<HttpsError> stop;

  // The status of the answer whose body is arriving (redirects followed before).
  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Runs at most once per transfer: from the first body callback, or after curl_easy_perform when
  // no body byte came. A status other than 200 stops the transfer before the sink sees anything;
  // otherwise the sink gets its empty first chunk.
  bool start() {
    if (started) return true;
    started = true;
    if (const long code = status(); code != 200) {
      stop = HttpsError{HttpsError::Status, {}, code};
      return false;
    }
    return deliver({});
  }

  bool deliver(std::string_view chunk) {
    if (auto taken = sink(chunk); !taken) {
      stop = HttpsError{HttpsError::Sink, std::move(taken.error())};
      return false;
    }
    return true;
  }
};

// libcurl passes an item size of 1, so `size` (the item count) is the byte count.
size_t on_body(char* data, size_t, size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.start()) return CURL_WRITEFUNC_ERROR;
  // The total is raised before the check, so the chunk that crosses the limit never reaches the
  // sink: with a limit of 100, chunks of 60 and 50 deliver 60 bytes and then stop with TooLarge.
  transfer.total += size;
  if (transfer.total > transfer.limit) {
    transfer.stop = HttpsError{HttpsError::TooLarge};
    return CURL_WRITEFUNC_ERROR;
  }
  if (size != 0 && !transfer.deliver(std::string_view(data, size))) return CURL_WRITEFUNC_ERROR;
  return size;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Called only when NOPROGRESS is off, which https_get sets only with a cancel flag; returning 1
  // makes libcurl abort the transfer.
  if (transfer.cancel == nullptr || !transfer.cancel->load()) return 0;
  transfer.stop = HttpsError{HttpsError::Cancelled};
  return 1;
}

}  // namespace

void prepare_https() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Transfers run on detached threads that may still be working when the program exits; the
    // library must not be torn down under them by its exit handler.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

std::expected<void, HttpsError> https_get(const HttpsRequest& request, const BodySink& sink) {
  prepare_https();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpsError{HttpsError::Setup, "curl_easy_init: out of memory"});
  Transfer transfer{curl.get(), sink, request.body_limit, request.cancel};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  const bool https = request.url.starts_with("https:");
  // The options are set in the order written, as a braced list is evaluated left to right, and
  // checked afterwards; the first failing one is reported.
  const CURLcode set[] = {
      curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()),
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, https ? "https" : "http,https"),
      // Redirects may leave only for https, so an https start never falls back to plain http.
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L),
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
      curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L),
      curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str()),
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS),
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L),
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, IDLE_TIMEOUT_S),
      curl_easy_setopt(c, CURLOPT_BUFFERSIZE, CHUNK_BYTES),
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L),
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit)),
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body),
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer),
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text),
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress),
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer),
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, request.cancel ? 0L : 1L),
      request.trust_file ? curl_easy_setopt(c, CURLOPT_CAINFO, request.trust_file->c_str()) : CURLE_OK,
  };
  for (CURLcode code : set)
    if (code != CURLE_OK)
      return std::unexpected(HttpsError{HttpsError::Setup, fmt::format("curl_easy_setopt: {}", curl_easy_strerror(code))});

  const CURLcode result = curl_easy_perform(c);
  // Checked before the result code: a callback's stop reaches libcurl only as a generic write or
  // abort error, while the stored error says which.
  if (transfer.stop) return std::unexpected(std::move(*transfer.stop));
  if (result == CURLE_FILESIZE_EXCEEDED) {
    // The announced length alone was too long; a refused status still comes first.
    if (const long code = transfer.status(); code != 200) return std::unexpected(HttpsError{HttpsError::Status, {}, code});
    return std::unexpected(HttpsError{HttpsError::TooLarge});
  }
  if (result != CURLE_OK)
    return std::unexpected(HttpsError{HttpsError::Transport, error_text[0] ? error_text : curl_easy_strerror(result)});
  // An empty body never calls on_body, so the status check and the sink's empty first chunk happen
  // here; after a body this returns at once.
  if (!transfer.start()) return std::unexpected(std::move(*transfer.stop));
  return {};
}

}  // namespace sys
