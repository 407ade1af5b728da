// Each program, out of memory while it reads a file far larger than its address space allows,
// ends through the fatal report: "{program}: out of memory" and exit code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string errors;
};

// Runs the program with its address space capped and standard error captured.
Outcome run_capped(const std::vector<std::string>& words, rlim_t address_space) {
  int errors[2];
  if (::pipe(errors) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errors[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::unsetenv("DISPLAY");  // no error box from a headless run
    ::unsetenv("WAYLAND_DISPLAY");
    const rlimit cap{address_space, address_space};
    ::setrlimit(RLIMIT_AS, &cap);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(errors[1]);
  Outcome out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) out.errors.append(buffer, static_cast<size_t>(n));
  ::close(errors[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// A sparse file: as large as asked, yet it takes no disk.
void make_sparse(const fs::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(FatalProgram, OutOfMemoryIsReportedAndExitsWithOne) {
  test_support::TempFolder folder("velmora-fatal-program");
  const fs::path big = folder.path() / "big.pgn";
  make_sparse(big, off_t{256} << 20);
  // setup reads its own file whole first: a copy with a large tail runs out of memory there.
  const fs::path setup = folder.path() / "setup";
  fs::copy_file(SETUP_STUB, setup);
  fs::permissions(setup, fs::perms::owner_all);
  ASSERT_EQ(::truncate(setup.c_str(), off_t{256} << 20), 0);
  const struct {
    std::string program;
    std::vector<std::string> words;
  } rows[] = {
      {"velmora", {VELMORA_PROGRAM, "--no-settings", "--pgn", big.string(), "--render", (folder.path() / "v.png").string()}},
      {"velmorun",
       {VELMORUN_PROGRAM, "-engine", "cmd=/bin/true", "name=a", "-engine", "cmd=/bin/true", "name=b", "-each",
        "proto=uci", "tc=1", "-openings", "file=" + (folder.path() / "big.epd").string()}},
      {"setup", {setup.string(), "--silent"}},
  };
  ASSERT_EQ(::link(big.c_str(), (folder.path() / "big.epd").c_str()), 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.program);
    const Outcome out = run_capped(r.words, rlim_t{200} << 20);
    EXPECT_EQ(out.code, 1) << out.errors;
    EXPECT_EQ(out.errors, r.program + ": out of memory\n");
  }
}

}  // namespace
