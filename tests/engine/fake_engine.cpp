// A scripted stand-in for an engine program, for tests of engine control.
//
//   fake_engine SCRIPT [TRANSCRIPT]
//
// Every line read from standard input is appended to TRANSCRIPT (when given) before anything
// else happens, so a test can compare the exact commands it sent. SCRIPT holds one rule a line:
//
//   TRIGGER => ACTION ; ACTION ; ...
//
// TRIGGER is "start" (run once at start-up), "eof" (standard input ended), an exact command, a
// prefix ending in "*" (the rest of the command is $*), or "*" alone. A rule written
// "once TRIGGER => ..." fires only the first time. The first rule that matches fires; a
// command no rule matches is ignored, except "quit", which ends the program.
//
// ACTIONS: "say TEXT" (a line; "\r", "\n", "\t" and "\xHH" escapes), "raw TEXT" (the bytes
// alone), "sleep MS", "exit CODE", "crash" (killed by SIGKILL), "hang" (stops reading and
// sleeps, deaf to everything), "close" (closes standard output), "spawn" (starts a child
// that sleeps, and says "child PID"), "detach" (the same, but the child starts a session of
// its own), "pid" (says "pid PID"), "threads N" (starts N threads that sleep), "flood N TEXT"
// (says TEXT N times as fast as the pipe takes it; N 0: until the pipe breaks, then exits).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Rule {
  std::string trigger;
  bool once = false;
  bool used = false;
  std::vector<std::string> actions;
};

int transcript = -1;

void write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 't') out.push_back('\t');
    else if (c == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else out.push_back(c);
  }
  return out;
}

// Writes the line `count` times (0: until a write fails, then exits) in large writes.
void flood(unsigned long long count, const std::string& text) {
  const std::string line = text + "\n";
  std::string block;
  while (block.size() < 65536) block += line;
  const unsigned long long per_block = block.size() / line.size();
  for (unsigned long long done = 0; count == 0 || done < count; done += per_block) {
    std::string_view bytes = block;
    if (count != 0 && count - done < per_block) bytes = bytes.substr(0, (count - done) * line.size());
    while (!bytes.empty()) {
      ssize_t n = write(1, bytes.data(), bytes.size());
      if (n <= 0) _exit(0);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
}

std::string substitute(std::string_view text, std::string_view rest) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "$*") {
      out.append(rest);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::vector<Rule> parse_script(std::string_view script) {
  std::vector<Rule> rules;
  while (!script.empty()) {
    size_t nl = script.find('\n');
    std::string_view line = script.substr(0, nl);
    script = nl == std::string_view::npos ? std::string_view{} : script.substr(nl + 1);
    size_t arrow = line.find("=>");
    if (arrow == std::string_view::npos) continue;
    Rule rule;
    std::string_view trigger = trim(line.substr(0, arrow));
    if (trigger.starts_with("once ")) {
      rule.once = true;
      trigger = trim(trigger.substr(5));
    }
    rule.trigger = trigger;
    std::string_view actions = line.substr(arrow + 2);
    for (;;) {
      size_t sep = actions.find(" ; ");
      rule.actions.emplace_back(trim(actions.substr(0, sep)));
      if (sep == std::string_view::npos) break;
      actions.remove_prefix(sep + 3);
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

void run(const std::vector<std::string>& actions, std::string_view rest) {
  for (const auto& action : actions) {
    std::string_view a = action;
    std::string_view arg = a.find(' ') == std::string_view::npos ? std::string_view{} : a.substr(a.find(' ') + 1);
    std::string_view verb = a.substr(0, a.find(' '));
    if (verb == "say") {
      write_bytes(1, unescape(substitute(arg, rest)) + "\n");
    } else if (verb == "raw") {
      write_bytes(1, unescape(substitute(arg, rest)));
    } else if (verb == "sleep") {
      usleep(static_cast<useconds_t>(std::atoi(std::string(arg).c_str())) * 1000);
    } else if (verb == "exit") {
      _exit(std::atoi(std::string(arg).c_str()));
    } else if (verb == "crash") {
      kill(getpid(), SIGKILL);
    } else if (verb == "hang") {
      signal(SIGTERM, SIG_IGN);
      for (;;) pause();
    } else if (verb == "close") {
      close(1);
    } else if (verb == "spawn" || verb == "detach") {
      pid_t child = fork();
      if (child == 0) {
        if (verb == "detach") setsid();
        for (;;) pause();
      }
      write_bytes(1, "child " + std::to_string(child) + "\n");
    } else if (verb == "flood") {
      flood(std::strtoull(std::string(arg).c_str(), nullptr, 10), unescape(substitute(arg.substr(arg.find(' ') + 1), rest)));
    } else if (verb == "threads") {
      for (int i = std::atoi(std::string(arg).c_str()); i > 0; --i)
        std::thread([] {
          for (;;) pause();
        }).detach();
    } else if (verb == "pid") {
      write_bytes(1, "pid " + std::to_string(getpid()) + "\n");
    }
  }
}

// Fires the first rule matching the command; false when none did.
bool dispatch(std::vector<Rule>& rules, std::string_view command) {
  for (auto& rule : rules) {
    if (rule.once && rule.used) continue;
    std::string_view t = rule.trigger;
    std::string_view rest;
    bool match;
    if (t.ends_with('*')) {
      t.remove_suffix(1);
      match = command.starts_with(t) && command != "start" && command != "eof";
      if (match) rest = command.substr(t.size());
    } else {
      match = command == t;
    }
    if (!match) continue;
    rule.used = true;
    run(rule.actions, rest);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<Rule> rules = parse_script(argv[1]);
  if (argc > 2) transcript = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  dispatch(rules, "start");
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string command = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (transcript >= 0) write_bytes(transcript, command + "\n");
      if (!dispatch(rules, command) && command == "quit") return 0;
    }
  }
  dispatch(rules, "eof");
  return 0;
}
