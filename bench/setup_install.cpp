// The installer's speed: MB/s of checking and decoding the real payload beside plain SHA-256 of
// the same bytes, and the wall time of a silent install and uninstall of the real suite into a
// temporary home. Medians of the runs: setup_install [runs] [installer]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/payload.h"
#include "sys/digest.h"
#include "sys/files.h"
#include "sys/number.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy; an even count gives the upper middle, so of four values the third smallest
// is returned.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Work>
double seconds(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Spawns the program with an environment of only HOME and PATH, so the installer takes the
// temporary home as its home, and waits for it; returns the exit status, or -1 if the spawn fails
// or a signal ends the child.
int run(const std::string& program, std::vector<std::string> args, const std::string& home) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home_var = "HOME=" + home;
  std::string path_var = "PATH=/usr/bin:/bin";
  char* envp[] = {home_var.data(), path_var.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp) != 0) return -1;
  int status = 0;
  // waitpid is repeated while it fails, as it does when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A runs value that does not parse falls back to 5.
  const int runs = argc > 1 ? static_cast<int>(sys::parse_u32(argv[1]).value_or(5)) : 5;
  const std::string installer = argc > 2 ? argv[2] : VELMORA_INSTALLER;
  auto file = sys::read_file(installer);
  // An unreadable file and a file without a payload both end in the same message.
  const auto offset = file ? setup::find_payload(*file) : std::nullopt;
  if (!offset) {
    std::fprintf(stderr, "setup_install: %s carries no payload\n", installer.c_str());
    return 1;
  }
  // Payload size in decimal megabytes from the offset to the end: a 50,000,000-byte file with its
  // payload at 2,000,000 gives 48.0 MB.
  const double megabytes = static_cast<double>(file->size() - *offset) / 1e6;

  std::vector<double> read, hash, install, uninstall;
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("setup-bench-" + std::to_string(getpid()));
  for (int i = 0; i < runs; ++i) {
    read.push_back(seconds([&] {
      // Aborting keeps a failed check from being timed as a fast read.
      if (!setup::read_payload(*file, *offset)) std::abort();
    }));
    hash.push_back(seconds([&] { (void)sys::sha256(std::string_view(*file).substr(*offset)); }));
    // Each run installs into an emptied home, then uninstalls from it, removing settings too.
    std::filesystem::remove_all(home);
    install.push_back(seconds([&] {
      if (run(installer, {"--silent"}, home.string()) != 0) std::abort();
    }));
    uninstall.push_back(seconds([&] {
      if (run(installer, {"--silent", "--uninstall", "--remove-settings"}, home.string()) != 0) std::abort();
    }));
  }
  std::filesystem::remove_all(home);
  std::printf("payload            %.1f MB\n", megabytes);
  std::printf("read_payload       %.0f MB/s (check and decode)\n", megabytes / median(read));
  // The ratio is read time over hash time: 0.4 s against 0.2 s prints 2.00x.
  std::printf("sha256 alone       %.0f MB/s (read_payload takes %.2fx its time)\n", megabytes / median(hash),
              median(read) / median(hash));
  std::printf("silent install     %.0f ms\n", 1000 * median(install));
  std::printf("silent uninstall   %.0f ms\n", 1000 * median(uninstall));
  std::printf("medians of %d runs\n", runs);
  return 0;
}
