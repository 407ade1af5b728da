/*
 * Runs the built velmora program as a child process and checks only what it leaves behind: its
 * exit code, its standard error text and the bytes of the files it writes. run builds one shell
 * command, sends standard error to a file in the test's temporary folder and reads that file back
 * once the process has ended; contents reads any written file whole. The tests check that image
 * and render output is byte-identical from run to run, that command-line errors end with exit code
 * 1 and one line of text, that a render leaves a named settings file untouched, and that no engine
 * process outlives the program.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

// exit_code is the program's exit status, or -1 when it did not exit normally (run decides this);
// err holds everything the program wrote to standard error.
struct Outcome {
  int exit_code;
  std::string err;
};

// Runs velmora with the arguments (each quoted for the shell) and returns its exit code and
// standard error.
Outcome run(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  // Single quotes make the shell pass spaces and other special characters in each word literally.
  std::string command = fmt::format("'{}'", VELMORA_PROGRAM);
  for (const auto& a : args) command += fmt::format(" '{}'", a);
  // 2> truncates the file first, so err holds only this run's output; the file stays in the folder
  // and is counted by the listing in RenderNeverWritesTheSettingsFileItNames.
  command += fmt::format(" 2>'{}'", (dir / "stderr").string());
  // On POSIX std::system returns a wait status, which WIFEXITED and WEXITSTATUS below take apart.
  const int status = std::system(command.c_str());
  std::ifstream in(dir / "stderr");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VelmoraProgram : public testing::Test {
 protected:
  test_support::TempFolder folder_{"velmora-program"};
  // A reference to folder_'s path: it is valid only because folder_ is declared, and so
  // constructed, before it.
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(VelmoraProgram, ImageRoadsWriteIdenticalBytesOnEveryRun) {
  for (const char* option : {"--icon", "--pieces"}) {
    for (const char* name : {"a.png", "b.png", "c.ico"}) {
      // --pieces writes PNG output only, so the .ico name is tried with --icon alone.
      if (std::string(option) == "--pieces" && std::string(name) == "c.ico") continue;
      auto out = run({option, (dir_ / name).string()}, dir_);
      EXPECT_EQ(out.exit_code, 0) << option << " " << out.err;
      EXPECT_EQ(out.err, "");
    }
    // a.png is overwritten by the second option, so each pass compares the two files written by
    // that option.
    const std::string first = contents(dir_ / "a.png");
    // A file of more than 1000 bytes shows that a real image was written and not an empty or stub
    // file.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, contents(dir_ / "b.png")) << option;
  }
  // Compares the icon's first six bytes with a fixed prefix; six is passed so the embedded zero
  // bytes are kept.
  EXPECT_EQ(contents(dir_ / "c.ico").substr(0, 6), std::string("\0\0\1\0\10\0", 6));
}

TEST_F(VelmoraProgram, CommandLineErrorsGoToStandardErrorWithExitCodeOne) {
  // The folder "no" does not exist, so writing the pieces there must fail.
  const auto missing = (dir_ / "no" / "p.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // --update-now is refused as unknown even when a valid image option follows it.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'\n"},
      {{"--update-now", "--icon", "x.ico"}, "unknown option '--update-now'\n"},
      {{"--icon"}, "--icon: missing value\n"},
      {{"--pieces"}, "--pieces: missing value\n"},
      {{"--pieces", missing}, missing + ": error while writing to output stream\n"},
  };
  for (const Case& c : cases) {
    auto out = run(c.args, dir_);
    EXPECT_EQ(out.exit_code, 1) << c.args[0];
    EXPECT_EQ(out.err, c.err);
  }
  // Arguments after an image option are never read.
  auto out = run({"--icon", (dir_ / "i.ico").string(), "--no-such-option"}, dir_);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "i.ico"));
}

// The width and height a PNG file declares.
std::pair<uint32_t, uint32_t> png_size(const std::string& bytes) {
  // Each byte is cast to uint8_t before widening, so bytes above 127 are not sign-extended into
  // the high bits.
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  // Width and height sit at offsets 16 and 20, after the 8-byte signature and the first chunk's
  // length and type; a file shorter than 24 bytes gives {0, 0}, which no row expects.
  return bytes.size() < 24 ? std::pair<uint32_t, uint32_t>{0, 0} : std::pair{be32(16), be32(20)};
}

TEST_F(VelmoraProgram, RenderWritesThePictureAtItsSizeAndTheSameBytesTwice) {
  struct Row {
    std::vector<std::string> size;
    uint32_t width, height;
  } rows[] = {{{}, 1120, 780}, {{"800", "600", "2"}, 800, 600}, {{"560", "390", "0.5"}, 560, 390}};
  for (const Row& r : rows) {
    std::string first;
    for (const char* name : {"one.png", "two.png"}) {
      std::vector<std::string> args{"--render", (dir_ / name).string()};
      args.insert(args.end(), r.size.begin(), r.size.end());
      args.insert(args.end(), {"--click", "e2 e4 e7 e5"});
      auto out = run(args, dir_);
      ASSERT_EQ(out.exit_code, 0) << out.err;
      EXPECT_EQ(out.err, "");
    }
    const std::string one = contents(dir_ / "one.png");
    EXPECT_EQ(png_size(one), (std::pair{r.width, r.height}));
    EXPECT_EQ(one, contents(dir_ / "two.png")) << r.width;
  }
  // i9 is not a square, so the whole run fails with exit code 1 and no picture is written.
  auto bad = run({"--render", (dir_ / "bad.png").string(), "--click", "e2 i9"}, dir_);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "--click: invalid square 'i9'\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.png"));
}

TEST_F(VelmoraProgram, RenderNeverWritesTheSettingsFileItNames) {
  // A vanished built-in engine is dropped from the list, which a window start would save at once.
  const std::string text = R"({"engines": [{"name": "K", "path": "/k", "builtin": true}], "flipped": true})";
  const auto settings = dir_ / "settings.json";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // program runs.
  std::ofstream(settings) << text;
  const auto before = std::filesystem::last_write_time(settings);
  auto out = run({"--settings", settings.string(), "--render", (dir_ / "s.png").string(), "--click", "e2 e4"}, dir_);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(contents(settings), text);
  // Identical content alone could come from a rewrite; an unchanged write time shows the file was
  // not written at all.
  EXPECT_EQ(std::filesystem::last_write_time(settings), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);  // settings, picture, stderr
}

// Processes whose environment carries the mark, other than `except`.
std::vector<int> marked_processes(const std::string& mark, int except) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names under /proc are processes; the program itself carries the mark too and
    // is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == except) continue;
    // environ is a NUL-separated list, so a plain substring search finds the mark; a process that
    // has vanished or cannot be read gives an empty string and is not counted.
    const std::string env = contents(entry.path() / "environ");
    if (env.find(mark) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(VelmoraProgram, NoEngineOutlivesTheRender) {
  const char* stockfish = "/usr/games/stockfish";
  ASSERT_TRUE(std::filesystem::exists(stockfish)) << "stockfish is not installed (scripts/setup-deps installs it)";
  // The mark carries this test's pid, so processes from other test runs on the same machine are
  // never matched.
  const std::string mark = fmt::format("VELMORA_TEST_MARK={}", ::getpid());
  const std::string picture = (dir_ / "engine.png").string();
  const pid_t pid = ::fork();
  // The mark is set only in the child, so the program and every engine it starts inherit it; 127
  // is the exit code when execl fails.
  if (pid == 0) {
    ::putenv(const_cast<char*>(mark.c_str()));
    ::execl(VELMORA_PROGRAM, VELMORA_PROGRAM, "--render", picture.c_str(), "--engine", stockfish, "--analysis", "2",
            "--wait", "2000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // The engine runs while the render waits (looked for until the program ends, however slow its
  // start)...
  bool seen = false;
  // Stops at the first marked process other than the program, or when the program ends first; seen
  // records which of the two happened.
  test_support::wait_until([&] { return (seen = !marked_processes(mark, pid).empty()) || test_support::child_has_ended(pid); },
                           std::chrono::minutes(5));
  int status = 0;
  // Reaps the child, so its pid cannot stay behind as a zombie.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(seen) << "the engine never started";
  // ...and is gone once the program has ended.
  std::vector<int> left;
  // Polls until no marked process is left, keeping the last list for the failure message.
  test_support::wait_until([&] { return (left = marked_processes(mark, pid)).empty(); });
  EXPECT_TRUE(left.empty()) << left.size() << " process(es) left";
  EXPECT_GT(png_size(contents(picture)).first, 0u);
}

}  // namespace
