// Engine children: output lines, writes, exits, kills, affinity, and dying with the program.
#include <sched.h>
#include <signal.h>

#include <sstream>

#include <gtest/gtest.h>

#include "engine/process.h"
#include "helpers.h"

namespace {

using namespace std::chrono_literals;
using engine::EngineError;
using testing_engine::fake;
using testing_engine::in;

// Starts the fake engine on the given script, with t recording what the engine reads when given; a
// failed start is only recorded through EXPECT_TRUE, so the test goes on.
engine::EngineProcess spawn(const std::string& script, const testing_engine::Transcript* t = nullptr) {
  auto process = engine::spawn_engine_process(fake(script, t));
  EXPECT_TRUE(process.has_value());
  return std::move(*process);
}

// Stops at the first failed receive, either because the channel closed or because five seconds
// passed without a line, so the result is the whole output only when the engine ends.
std::vector<std::string> all_lines(engine::EngineProcess& p) {
  std::vector<std::string> lines;
  while (auto line = p.lines.recv_until(in(5000))) lines.push_back(line->text);
  return lines;
}

TEST(EngineProcess, OutputBecomesTrimmedNonEmptyLines) {
  auto p = spawn(
      "start => raw one\\r\\n ; raw \\n   \\t \\n\\r\\n ; say   two  ; raw a\\xFFb\\n ; raw in\\rside\\n ; "
      "raw \\xC2\\xA0nbsp\\xC2\\xA0\\n ; raw last ; exit 0");
  // Lines are trimmed at both ends, including non-breaking spaces, and whitespace-only lines are
  // dropped; the invalid byte 0xFF becomes U+FFFD, a lone carriage return inside a line is kept,
  // and "last" arrives without a line break once the engine exits.
  EXPECT_EQ(all_lines(p), (std::vector<std::string>{"one", "two", "a\xEF\xBF\xBD" "b", "in\rside", "nbsp", "last"}));
  // Once everything has been read, a receive with no wait reports Closed rather than a timeout.
  EXPECT_EQ(p.lines.recv_until(in(0)).error(), sys::RecvError::Closed);
}

TEST(EngineProcess, LongLinesAndStampsInOrder) {
  std::string big(20000, 'x');
  // The 20000-character line must come through whole, in a single line.
  auto p = spawn("start => say " + big + " ; sleep 200 ; say b ; exit 0");
  // Both lines must be queued before the clock is read, so both stamps fall before taken.
  ASSERT_TRUE(test_support::wait_until([&] { return p.lines.queued() == 2; }));
  const auto taken = std::chrono::steady_clock::now();
  auto first = p.lines.recv_until(in(5000));
  auto second = p.lines.recv_until(in(5000));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text, big);
  EXPECT_EQ(second->text, "b");
  // Each line is stamped when it is read, not when the owner takes it. (How far apart the two
  // reads are is the scheduler's business on a busy machine.)
  EXPECT_LE(first->time, second->time);
  EXPECT_LT(second->time, taken);
}

TEST(EngineProcess, LineBeforeExitIsReadBeforeClosed) {
  auto p = spawn("start => say bye ; exit 0");
  // Waiting for the exit first shows that output already read stays queued after the process has
  // gone.
  ASSERT_TRUE(engine::wait_for_exit(p, 5000ms));
  auto line = p.lines.recv_until(in(5000));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "bye");
  EXPECT_EQ(p.lines.recv_until(in(5000)).error(), sys::RecvError::Closed);
}

TEST(EngineProcess, WritesAfterExitAndAfterKill) {
  testing_engine::Transcript t;
  auto p = spawn("quit => exit 0", &t);
  ASSERT_TRUE(engine::send_line(p, "hello there"));
  // A line break inside the text would smuggle in another command: refused, nothing written.
  auto injected = engine::send_line(p, "value\nquit");
  ASSERT_FALSE(injected);
  EXPECT_EQ(error_text(injected.error()), "could not write to the engine: the command holds a line break");
  // A carriage return is refused in the same way as a line feed.
  EXPECT_FALSE(engine::send_line(p, "a\rb"));
  ASSERT_TRUE(engine::send_line(p, "quit"));
  // The transcript holds only the two accepted lines, which shows that the refused ones wrote
  // nothing.
  EXPECT_EQ(t.wait_for("quit\n"), "hello there\nquit\n");
  ASSERT_TRUE(engine::wait_for_exit(p, 5000ms));
  EXPECT_FALSE(engine::child_running(p));
  auto broken = engine::send_line(p, std::string(100000, 'x'));
  ASSERT_FALSE(broken);
  // The error carries the operating system's text for EPIPE, because the engine's end of the pipe
  // closed when it exited.
  EXPECT_EQ(broken.error(), EngineError::write("Broken pipe (os error 32)"));
  // Killing twice does nothing the second time; afterwards a write reports exited instead of a
  // write error.
  engine::kill_engine(p);
  engine::kill_engine(p);
  EXPECT_EQ(engine::send_line(p, "x").error(), EngineError::exited());
}

TEST(EngineProcess, WaitForExitAndKill) {
  // An empty script leaves the engine idle, so only a kill ends it.
  auto p = spawn("");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine::wait_for_exit(p, 0ms));
  EXPECT_FALSE(engine::wait_for_exit(p, 50ms));
  // A timed wait lasts at least the whole timeout when the engine stays alive.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_TRUE(engine::child_running(p));
  int pid = p.child.pid();
  engine::kill_engine(p);
  // The pid is already gone right after kill_engine returns.
  EXPECT_TRUE(testing_engine::process_gone(pid));
  EXPECT_TRUE(engine::wait_for_exit(p, 0ms));
  // The reader sees the end of the output, so the channel closes.
  EXPECT_EQ(p.lines.recv_until(in(5000)).error(), sys::RecvError::Closed);
}

TEST(EngineProcess, StartErrorNamesThePath) {
  // The error text names the path and then the operating system's message and code.
  auto missing = engine::spawn_engine_process({"/nonexistent/korvane", {}, std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()),
            "could not start the engine: /nonexistent/korvane: No such file or directory (os error 2)");
}

TEST(EngineProcess, DroppingKillsEverythingTheEngineStarted) {
  int engine_pid, child_pid;
  {
    auto p = spawn("start => pid ; spawn");
    auto pid_line = p.lines.recv_until(in(5000));
    auto child_line = p.lines.recv_until(in(5000));
    ASSERT_TRUE(pid_line && child_line);
    // substr drops the four- and six-character word prefixes that the fake engine puts before each
    // number.
    engine_pid = std::stoi(pid_line->text.substr(4));
    child_pid = std::stoi(child_line->text.substr(6));
    EXPECT_EQ(engine_pid, p.child.pid());
  }
  EXPECT_TRUE(testing_engine::process_gone(engine_pid));
  // The grandchild may take a moment to die, so wait_gone polls for it while the engine is checked
  // at once.
  EXPECT_TRUE(testing_engine::wait_gone(child_pid));
}

// The engine is started from a thread that has long ended when its program dies; the engine
// and whatever it started, in its own process group or in a session of its own, must die too,
// whether the program was killed with SIGKILL or ended without a word.
TEST(EngineProcess, EngineAndItsChildrenDieWithTheProgram) {
  // The first pass kills the host with SIGKILL; the second lets the host exit on its own after it
  // is told "end".
  for (const bool killed : {true, false}) {
    std::vector<std::string> args = {FAKE_ENGINE_PATH, "start => spawn ; detach", "2"};
    if (!killed) args.push_back("exit");
    auto host = sys::ChildProcess::spawn(ORPHAN_HOST_PATH, args, std::nullopt);
    ASSERT_TRUE(host) << host.error();
    sys::Fd out = host->take_stdout();
    std::string text;
    char buffer[128];
    // Reads until the host's first full line, which is "ready" followed by three pids.
    while (text.find('\n') == std::string::npos) {
      auto n = sys::read_some(out.get(), buffer, sizeof buffer);
      ASSERT_TRUE(n && *n > 0) << "the host ended early";
      text.append(buffer, *n);
    }
    std::istringstream words(text);
    std::string ready;
    words >> ready;
    ASSERT_EQ(ready, "ready") << text;
    std::vector<int> pids;
    for (int pid; words >> pid;) pids.push_back(pid);
    ASSERT_EQ(pids.size(), 3u) << text;
    // All three processes must be alive before the host ends; otherwise their deaths would prove
    // nothing.
    for (int pid : pids) EXPECT_FALSE(testing_engine::process_gone(pid)) << pid;
    // Only the host itself, not its group: the deaths of the others are what is tested.
    if (killed) {
      ASSERT_EQ(kill(host->pid(), SIGKILL), 0);
    } else {
      ASSERT_TRUE(sys::write_all(host->stdin_pipe().get(), "end\n"));
    }
    for (int pid : pids) EXPECT_TRUE(testing_engine::wait_gone(pid)) << pid << (killed ? " after SIGKILL" : " after exit");
  }
}

TEST(EngineProcess, AffinityCoversEveryThread) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  uint64_t first = 0;
  while (first < 64 && !CPU_ISSET(first, &own)) ++first;
  if (first == 64) GTEST_SKIP() << "no usable processor below 64";
  auto p = spawn("start => threads 3 ; say ready");
  // Waiting for "ready" ensures the three extra threads exist before the affinity is set.
  ASSERT_TRUE(p.lines.recv_until(in(5000)));
  uint64_t cpus[] = {first};
  ASSERT_TRUE(engine::set_process_affinity(p, cpus));
  int threads = 0;
  // Each entry under /proc/<pid>/task is one thread of the engine, and each must be limited to
  // that single processor.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(p.child.pid()) + "/task")) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(std::stoi(task.path().filename().string()), sizeof set, &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(first, &set));
    ++threads;
  }
  // Four threads: the main thread plus the three the script started.
  EXPECT_EQ(threads, 4);
}

TEST(EngineProcess, AffinityMessages) {
  auto p = spawn("");
  // 64 is the first number past the supported range of 0 to 63.
  uint64_t too_high[] = {64};
  EXPECT_EQ(engine::set_process_affinity(p, too_high).error(),
            "cpu 64 cannot be used: only the first 64 are supported");
  uint64_t later_too_high[] = {3, 70};
  // The message names the first processor out of range, 70, even after a valid 3.
  EXPECT_EQ(engine::set_process_affinity(p, later_too_high).error(),
            "cpu 70 cannot be used: only the first 64 are supported");
  EXPECT_EQ(engine::set_process_affinity(p, {}).error(), "could not set cpu affinity: no processor was given");

  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(p.child.pid(), sizeof before, &before), 0);
  EXPECT_GT(CPU_COUNT(&before), 0);
  if (!CPU_ISSET(0, &before) || !CPU_ISSET(2, &before)) GTEST_SKIP() << "processors 0 and 2 are needed";
  // The duplicate 2 counts once, so the new set holds exactly two processors.
  uint64_t pair[] = {0, 2, 2};
  ASSERT_TRUE(engine::set_process_affinity(p, pair));
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(p.child.pid(), sizeof after, &after), 0);
  EXPECT_EQ(CPU_COUNT(&after), 2);
  EXPECT_TRUE(CPU_ISSET(0, &after) && CPU_ISSET(2, &after));
}

}  // namespace
