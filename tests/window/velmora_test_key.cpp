// velmora built with the test key of tests/keys, for window tests of the self-update: the same
// start and window, and the test server's certificate (made per run) trusted from the file named
// by $VELMORA_TEST_TRUST. Never installed; the release programs carry no test key.
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bin/velmora/run.h"
#include "support/temp_folder.h"
#include "gui/shell/window.h"
#include "gui/window/window_road.h"
#include "sys/folders.h"
#include "sys/process.h"
#include "update/support/testing.h"

int main(int argc, char** argv) {
  sys::prepare_program();
  sys::program_path();
  if (const char* trust = std::getenv("VELMORA_TEST_TRUST")) update::testing::set_test_trust_file(trust);
  velmora::Environment env = velmora::Environment::of_process();
  // A copy whose file ends in this marker dies while it draws its first frame, as a new version
  // that cannot paint would.
  const bool dies_drawing = test_support::file_ends_with(sys::program_path(), "VELMORA-DIES-DRAWING\n");
  env.open_display = [] { return shell::open_display(); };
  env.window = [dies_drawing](app::LaunchOptions options, std::optional<std::string>& error_slot) {
    return window::run_gui(options, error_slot, [dies_drawing] {
      if (dies_drawing) ::kill(::getpid(), SIGKILL);
    });
  };
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto outcome = velmora::run(args, env);
  if (!outcome.result) std::fprintf(stderr, "%s\n", outcome.result.error().c_str());
  std::fflush(stdout);
  ::_exit(outcome.result ? 0 : 1);
}
