#pragma once
// Shared pieces of the command-line mode tests: a console that keeps what a mode writes, and a
// temporary folder per test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "os.h"

namespace korvane::test {

class CapturedConsole final : public ModeConsole {
 public:
  void out(std::string_view text) override {
    std::lock_guard lock(mutex_);
    out_text.append(text);
  }
  void err(std::string_view text) override {
    std::lock_guard lock(mutex_);
    err_text.append(text);
  }
  std::string out_text, err_text;

 private:
  std::mutex mutex_;
};

// A fresh folder for one test, removed afterwards; the test runs with it as working folder so
// relative paths stay inside it.
class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("korvane-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, previous_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> args(std::initializer_list<const char*> words) {
  return std::vector<std::string>(words.begin(), words.end());
}

}  // namespace korvane::test
