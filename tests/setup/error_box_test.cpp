// setup's error box on a real X server: it shows the error, closes on Return, and the run then
// ends with exit code 1. A silent run shows nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/display.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

class ErrorBox : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = test_support::shared_x_server(why);
    if (!server_) FAIL() << why;
  }
  void TearDown() override { test_support::stop_process(setup_); }

  test_support::TempFolder folder_{"setup-error-box"};
  std::filesystem::path err_ = folder_.path() / "err.txt";
  test_support::XServer* server_ = nullptr;
  pid_t setup_ = -1;
};

TEST_F(ErrorBox, ShowsTheErrorAndClosesOnReturn) {
  setup_ = test_support::spawn_process({SETUP_STUB, "--lang", "de"}, server_->env(), {}, err_);
  ASSERT_GT(setup_, 0);
  // A slow (sanitised) build under full load can take long to open its first GTK window.
  const auto box = server_->wait_for_window("Brackwyn Chess", 30s);
  ASSERT_TRUE(box) << "no error box: " << test_support::read_file(err_);
  // The standard-error line comes first, the box after it.
  EXPECT_EQ(test_support::read_file(err_), "setup: --lang: unknown language 'de'\n");
  EXPECT_FALSE(test_support::wait_process(setup_, 300ms)) << "setup ended while its box was open";
  if (auto shots = test_support::screenshot_folder()) server_->screenshot("root", *shots / "setup-error-box.png");
  server_->key(*box, "Return");
  EXPECT_EQ(test_support::wait_process(setup_, 10s), 1);
  setup_ = -1;
}

TEST_F(ErrorBox, SilentRunShowsNoBox) {
  setup_ = test_support::spawn_process({SETUP_STUB, "--lang", "de", "--silent"}, server_->env(), {}, err_);
  EXPECT_EQ(test_support::wait_process(setup_, 10s), 1);
  setup_ = -1;
  EXPECT_EQ(test_support::read_file(err_), "setup: --lang: unknown language 'de'\n");
  EXPECT_TRUE(server_->window_gone("Brackwyn Chess", 0ms));
}

}  // namespace
