// Downloads one large file from the loopback HTTPS test server into a staging folder, with the
// length and SHA-256 checks of a real update, and prints the median rate over the runs and the
// process's peak memory (which must not grow with the size). Beside it, the same transfer into a
// writer that drops the bytes: the ratio shows what hashing and writing the file cost.
//   update_download [megabytes=100] [runs=5]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "sys/digest.h"
#include "update/http.h"
#include "update/staging.h"
#include "update/support/test_server.h"
#include "update/support/testing.h"

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const uint64_t size = megabytes * 1000 * 1000;

  // A random 1 MiB pattern, repeated by the server to the size, so neither side holds the file.
  std::string pattern(1 << 20, '\0');
  std::mt19937_64 random(7);
  for (char& c : pattern) c = static_cast<char>(random());
  sys::Sha256 hasher;
  for (uint64_t done = 0; done < size;) {
    const uint64_t piece = std::min<uint64_t>(pattern.size(), size - done);
    hasher.update(std::string_view(pattern).substr(0, piece));
    done += piece;
  }
  const update::ManifestFile file{"payload.bin", "payload.bin", size, hasher.finish()};

  update::testing::set_test_trust_file(test_support::run_certificate().certificate);
  test_support::TestServer server(test_support::TestServer::Mode::Https, std::chrono::seconds(600));
  server.route("/payload.bin", test_support::Route{.body = pattern, .chunk = 262144, .repeat_to = size});
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmora-bench-update-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  std::vector<double> rates, raw_rates;
  for (int run = 0; run < runs; ++run) {
    std::atomic<bool> never = false;
    const auto raw_start = std::chrono::steady_clock::now();
    auto raw = update::http_get_to_file(*update::parse_update_url(server.base() + "/payload.bin"), size, never,
                                        [](std::string_view) -> std::expected<void, std::string> { return {}; });
    if (!raw) {
      std::fprintf(stderr, "update_download: %s\n", raw.error().c_str());
      return 1;
    }
    raw_rates.push_back(static_cast<double>(size) / 1e6 /
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - raw_start).count());

    std::string error;
    const auto start = std::chrono::steady_clock::now();
    update::update_download_thread(update::DownloadJob{
        .report = [&error](update::UpdateEvent event) {
          if (auto* done = std::get_if<update::UpdateEvent::Downloaded>(&event.event); done && !done->result)
            error = done->result.error();
        },
        .manifest_url = *update::parse_update_url(server.base() + "/latest.json"),
        .manifest = update::UpdateManifest{.files = {file}, .version = {9, 0, 0}},
        .install_folder = folder,
        .cancel = std::make_shared<std::atomic<bool>>(false),
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!error.empty()) {
      std::fprintf(stderr, "update_download: %s\n", error.c_str());
      return 1;
    }
    rates.push_back(static_cast<double>(size) / 1e6 / seconds);
    std::printf("run %d: staged %.0f MB/s, transfer alone %.0f MB/s\n", run + 1, rates.back(), raw_rates.back());
  }
  std::filesystem::remove_all(folder);
  std::sort(rates.begin(), rates.end());
  std::sort(raw_rates.begin(), raw_rates.end());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double median = rates[rates.size() / 2], raw_median = raw_rates[raw_rates.size() / 2];
  std::printf("%llu MB download, checked and staged: median %.0f MB/s over %d runs (transfer alone %.0f MB/s, "
              "ratio %.2f); peak memory %ld MiB\n",
              static_cast<unsigned long long>(megabytes), median, runs, raw_median, median / raw_median,
              usage.ru_maxrss / 1024);
  return 0;
}
