#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_folder.h"

namespace {

struct Outcome {
  int exit_code;
  std::string err;
};

// Runs velmora with the arguments (each quoted for the shell) and returns its exit code and
// standard error.
Outcome run(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::string command = fmt::format("'{}'", VELMORA_PROGRAM);
  for (const auto& a : args) command += fmt::format(" '{}'", a);
  command += fmt::format(" 2>'{}'", (dir / "stderr").string());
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
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(VelmoraProgram, ImageRoadsWriteIdenticalBytesOnEveryRun) {
  for (const char* option : {"--icon", "--pieces"}) {
    for (const char* name : {"a.png", "b.png", "c.ico"}) {
      if (std::string(option) == "--pieces" && std::string(name) == "c.ico") continue;
      auto out = run({option, (dir_ / name).string()}, dir_);
      EXPECT_EQ(out.exit_code, 0) << option << " " << out.err;
      EXPECT_EQ(out.err, "");
    }
    const std::string first = contents(dir_ / "a.png");
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, contents(dir_ / "b.png")) << option;
  }
  EXPECT_EQ(contents(dir_ / "c.ico").substr(0, 6), std::string("\0\0\1\0\10\0", 6));
}

TEST_F(VelmoraProgram, CommandLineErrorsGoToStandardErrorWithExitCodeOne) {
  const auto missing = (dir_ / "no" / "p.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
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

}  // namespace
