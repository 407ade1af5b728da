// Engine detection and option probes against small programs written by the test.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "engine/helpers.h"
#include "gui/session/probe.h"
#include "support/temp_folder.h"

namespace {

using events::UiEvent;
using Detected = UiEvent::EngineDetected;

// A program of that name that runs the fake engine with the script.
std::string program(const test_support::TempFolder& folder, const std::string& name, const std::string& script) {
  // Writes a /bin/sh script that replaces itself with the fake engine and hands it the whole
  // script as one single-quoted argument; each call overwrites any earlier file of that name.
  const std::filesystem::path path = folder.path() / name;
  std::ofstream out(path);
  out << "#!/bin/sh\nexec '" << FAKE_ENGINE_PATH << "' '" << script << "'\n";
  out.close();
  // Mode 0755 makes the file executable, so detection starts it as it would start any engine.
  chmod(path.c_str(), 0755);
  return path.string();
}

TEST(Detection, ProtocolAndName) {
  test_support::TempFolder folder("velmora-detect");
  struct Row {
    const char* file;
    const char* script;
    const char* name;  // null: an error
    engine::Protocol protocol;
    const char* error;
  };
  // A null name marks a row that must end in the given error text, and its value-initialised
  // protocol is never compared. A row without 'id name' still succeeds, with an empty name.
  const Row rows[] = {
      {"named", "uci => say id name Named UCI ; say uciok", "Named UCI", engine::Protocol::Uci, nullptr},
      {"myengine", "uci => say uciok", "", engine::Protocol::Uci, nullptr},
      // Leaving on "uci" makes the UCI attempt fail at once; CECP gets a fresh start.
      {"cecp", "uci => exit 0\nprotover* => say feature myname=\"Old Timer\" done=1", "Old Timer",
       engine::Protocol::Cecp, nullptr},
      {"nameless", "uci => exit 0\nprotover* => say feature done=1", nullptr, {}, "the engine exited unexpectedly"},
      {"neither", "uci => exit 0\nxboard => exit 0", nullptr, {}, "the engine exited unexpectedly"},
  };
  for (const Row& r : rows) {
    const std::string path = program(folder, r.file, r.script);
    // Every answer, found or failed, must echo the path it was asked about.
    const Detected answer = session::detect_engine_answer(path);
    EXPECT_EQ(answer.path, path);
    if (r.name) {
      const auto* found = std::get_if<Detected::Found>(&answer.result);
      // When the answer is not Found, the failure message shows the error string it held instead.
      ASSERT_TRUE(found) << r.file << ": " << std::get<std::string>(answer.result);
      EXPECT_EQ(found->name, r.name);
      EXPECT_EQ(found->protocol, r.protocol) << r.file;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(answer.result)) << r.file;
      EXPECT_EQ(std::get<std::string>(answer.result), r.error) << r.file;
    }
  }
}

TEST(Detection, AFileThatCannotRunIsTriedOnce) {
  test_support::TempFolder folder("velmora-detect-text");
  const std::filesystem::path text = folder.path() / "notes.txt";
  std::ofstream(text) << "just words\n";
  // A file that cannot be started must fail fast with the start error; a second attempt or a wait
  // for a reply would push it past the two-second bound.
  const auto before = std::chrono::steady_clock::now();
  const Detected answer = session::detect_engine_answer(text.string());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  ASSERT_TRUE(std::holds_alternative<std::string>(answer.result));
  EXPECT_TRUE(std::get<std::string>(answer.result).starts_with("could not start the engine: ")) << std::get<std::string>(answer.result);
}

TEST(OptionProbe, ReportsTheOptionsOnceThroughTheChannel) {
  auto channel = sys::make_channel<UiEvent>();
  settings::EngineEntry entry;
  entry.command = testing_engine::fake(
      "uci => say option name Hash type spin default 16 min 1 max 1024 ; say option name Clear Hash type button ; "
      "say option name Ponder type check default false ; say uciok");
  // The probe reports on the channel with the id it was given, so the event must carry engine 3;
  // the button option counts among the three options received.
  session::start_option_probe(3, entry, channel.sender, {});
  auto event = channel.receiver.recv_until(testing_engine::in(10000));
  ASSERT_TRUE(event);
  const auto& options = std::get<UiEvent::EngineOptions>(event->value);
  EXPECT_FALSE(options.error);
  EXPECT_EQ(options.engine, 3u);
  ASSERT_EQ(options.options.size(), 3u);

  // Saved names match case-insensitively and the first match wins, so 'HASH' = 99999 is used and
  // clamped to Hash's maximum of 1024. 'Gone' names no option and is dropped, and the button gives
  // no field, which leaves two fields.
  const auto fields = session::option_fields(options.options, {{"HASH", "99999"}, {"hash", "8"}, {"Gone", "1"}});
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "Hash");
  EXPECT_EQ(fields[0].value, "1024") << "the first saved value of the name, clamped";
  EXPECT_EQ(fields[1].name, "Ponder");
  // Ponder has no saved value, so its default is shown.
  EXPECT_EQ(fields[1].value, "false");

  entry.command.path = "/nonexistent/engine";
  // A missing program still yields one EngineOptions event, marked as an error, rather than no
  // event at all.
  session::start_option_probe(4, entry, channel.sender, {});
  event = channel.receiver.recv_until(testing_engine::in(10000));
  ASSERT_TRUE(event);
  const auto& failed = std::get<UiEvent::EngineOptions>(event->value);
  EXPECT_TRUE(failed.error);
  EXPECT_TRUE(failed.error_text.starts_with("could not start the engine: "));
}

TEST(OptionFields, SpinValuesCommitToTheirRange) {
  const engine::EngineOptionKind spin{engine::EngineOptionKind::Spin{50, 0, 100}};
  struct Row {
    const char* saved;
    const char* shown;
  };
  // A leading '+' and surrounding spaces are accepted. Empty text, a lone '-' and trailing junk
  // fall back to the default 50, and out-of-range values clamp to 0 or 100, but
  // 99999999999999999999, beyond the integer range, also falls back to 50.
  const Row rows[] = {{"+7", "7"}, {" 7 ", "7"}, {"", "50"}, {"-", "50"}, {"12a", "50"}, {"-5", "0"},
                      {"1000", "100"}, {"99999999999999999999", "50"}};
  for (const Row& r : rows) {
    const auto fields = session::option_fields({{"Level", spin}}, {{"level", r.saved}});
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].value, r.shown) << "'" << r.saved << "'";
  }
  // A string option with no saved value shows its default.
  const auto text = session::option_fields({{"Book", {engine::EngineOptionKind::String{"a.bin"}}}}, {});
  EXPECT_EQ(text.at(0).value, "a.bin");
}

}  // namespace
