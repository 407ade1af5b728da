// A window-less velmora for the test that no engine outlives the program: it starts a playing
// session, an analysis session, an option probe and a match, all on the fake engine and all
// thinking or hanging, prints its engine children's pids once all are up, then either waits to
// be killed ("kill") or drops its state and ends at once ("exit").
//
//   engine_host FAKE_ENGINE kill|exit
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/app/game.h"
#include "gui/matchrun/matchrun.h"
#include "gui/session/probe.h"

namespace {

// The engines below this program: its descendants running another program. Engines are
// children of the process layer's job process, itself a fork of this program.
std::vector<int> children() {
  std::vector<std::pair<int, int>> parents;  // (pid, ppid)
  std::error_code error;
  // Processes come and go while /proc is read: no step may throw.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const size_t paren = content.rfind(')');
    if (paren == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(content.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
      parents.emplace_back(std::stoi(name), ppid);
  }
  const auto own = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<int> below = {getpid()};
  std::vector<int> engines;
  for (size_t i = 0; i < below.size(); ++i)
    for (const auto& [pid, ppid] : parents)
      if (ppid == below[i]) {
        below.push_back(pid);
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (!error && exe != own) engines.push_back(pid);
      }
  return engines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string fake = argv[1];
  const std::string thinker = "uci => say uciok\nisready => say readyok";
  settings::EngineEntry entry;
  entry.name = "Thinker";
  entry.command = {fake, {thinker}, std::nullopt};

  auto* app = new app::App(events::UiWaker{});
  app->engines = {entry, entry};
  app->engines[1].name = "Other";
  app->players = {app::PlayerChoice::engine_at(0), app::PlayerChoice::human()};
  app::start_new_game(*app);
  app->analysis_session = session::spawn_session(2, entry, app->event_sender, app->waker);
  app->analysis_session->send({{}, {}, app->game, {}, app->next_generation++, true});

  settings::EngineEntry deaf = entry;
  deaf.command.args = {"uci => hang"};
  session::start_option_probe(0, deaf, app->event_sender, app->waker);

  settings::MatchSettings choice;
  choice.tc = 5;
  choice.rounds = 0;
  auto match = matchrun::start_match(choice, app->engines, app->event_sender, app->waker);
  if (!match) return 3;
  app->running_match = std::move(*match);

  // Two sessions, the probe and the match's two engines.
  std::vector<int> pids;
  for (int i = 0; i < 1000 && pids.size() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pids = children();
  }
  for (int pid : pids) std::printf("%d ", pid);
  std::printf("\n");
  std::fflush(stdout);
  if (std::string(argv[2]) == "exit") {
    delete app;
    _exit(0);
  }
  for (;;) pause();
}
