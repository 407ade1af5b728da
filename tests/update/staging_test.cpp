/*
 * Tests update_download_thread, which takes a DownloadJob, compares each manifest file with what
 * is installed and downloads only the files that differ into update.staging under the install
 * folder. While it runs it calls the job's report with Progress events and ends with a Downloaded
 * event holding the staged files or an error text. The fixture trusts the test server's
 * certificate for its whole life and builds jobs against that server's /rel/latest.json, so
 * relative file addresses resolve under /rel/. events_mutex guards event lists that another thread
 * may fill.
 */
#include "update/staging.h"

#include "support/temp_folder.h"
#include "support/wait.h"
#include "sys/digest.h"
#include "update/support/test_server.h"
#include "update/support/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::Route;
using test_support::TempFolder;
using test_support::write_file;
using test_support::TestServer;
using update::ManifestFile;
using update::UpdateEvent;

// A manifest entry whose size and SHA-256 come from the bytes the server will send; url is
// resolved against the manifest address.
ManifestFile file_of(const std::string& name, const std::string& url, const std::string& bytes) {
  return ManifestFile{name, url, bytes.size(), sys::sha256(bytes)};
}

class Staging : public ::testing::Test {
 protected:
  Staging() { update::testing::set_test_trust_file(test_support::run_certificate().certificate); }
  ~Staging() override { update::testing::set_test_trust_file(std::nullopt); }

  struct Outcome {
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    std::expected<update::StagedUpdate, std::string> result;
  };

  // Each job has its own cancel flag, starting false, and its id is copied into events so two
  // downloads can be told apart.
  update::DownloadJob job(std::vector<ManifestFile> files, std::vector<UpdateEvent>& events, uint64_t id = 1) {
    return update::DownloadJob{
        .report = [&events, this](UpdateEvent e) {
          std::lock_guard lock(events_mutex);
          events.push_back(std::move(e));
        },
        .manifest_url = *update::parse_update_url(server.base() + "/rel/latest.json"),
        .manifest = update::UpdateManifest{.files = std::move(files), .version = {0, 2, 0}},
        .install_folder = folder.path(),
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .download = id,
    };
  }

  // Runs the download on this thread and reads its events. The result starts as "no result", so a
  // run with no Downloaded event shows that text, and the last event must be the Downloaded one.
  Outcome download(std::vector<ManifestFile> files) {
    std::vector<UpdateEvent> events;
    update::update_download_thread(job(std::move(files), events));
    Outcome outcome{{}, std::unexpected(std::string("no result"))};
    for (UpdateEvent& e : events) {
      if (auto* p = std::get_if<UpdateEvent::Progress>(&e.event)) outcome.progress.emplace_back(p->done, p->total);
      if (auto* d = std::get_if<UpdateEvent::Downloaded>(&e.event)) outcome.result = std::move(d->result);
    }
    EXPECT_TRUE(std::holds_alternative<UpdateEvent::Downloaded>(events.back().event));
    return outcome;
  }

  // Gives the error text, or "staged" if the download worked. Every failure must also remove the
  // staging folder.
  std::string failure(std::vector<ManifestFile> files) {
    auto outcome = download(std::move(files));
    EXPECT_FALSE(fs::exists(staging())) << "the staging folder is gone after a failure";
    return outcome.result ? "staged" : outcome.result.error();
  }

  fs::path staging() const { return folder.path() / "update.staging"; }
  std::string address(const std::string& path) const {
    return update::url_text(*update::parse_update_url(server.base() + path));
  }

  std::mutex events_mutex;
  TestServer server;
  TempFolder folder{"update-staging"};
};

// Installed velmora differs, korvane-base matches, korvane-avx2 is missing and README matches, so
// only two files are fetched. Each is 15 bytes, so progress runs from 0 of 30 to 30 of 30.
TEST_F(Staging, FetchesOnlyTheStaleFilesAndLeavesTheInstalledOnesAlone) {
  write_file(folder.path() / "velmora", "program 0.1.0");
  write_file(folder.path() / "engines/korvane-base", "same engine");
  write_file(folder.path() / "README", "same text");
  server.route("/rel/files/velmora", Route{.body = "#!program 0.2.0"});
  server.route("/rel/files/korvane-avx2", Route{.body = "\x7f" "ELF new engine"});
  const std::vector<ManifestFile> files = {
      file_of("velmora", "files/velmora", "#!program 0.2.0"),
      file_of("engines/korvane-base", "files/korvane-base", "same engine"),
      file_of("engines/korvane-avx2", "files/korvane-avx2", "\x7f" "ELF new engine"),
      file_of("README", "/README", "same text"),
  };
  auto outcome = download(files);
  ASSERT_TRUE(outcome.result) << outcome.result.error();
  EXPECT_EQ(outcome.result->files, (std::vector<std::string>{"velmora", "engines/korvane-avx2"}));
  EXPECT_EQ(outcome.result->version, (update::Version{0, 2, 0}));
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/rel/files/velmora", "/rel/files/korvane-avx2"}));
  EXPECT_EQ(outcome.progress.front(), (std::pair<uint64_t, uint64_t>{0, 30}));
  EXPECT_EQ(outcome.progress.back(), (std::pair<uint64_t, uint64_t>{30, 30}));
  EXPECT_EQ(read_file(staging() / "engines/korvane-avx2"), "\x7f" "ELF new engine");
  // The staged program is mode 0755 while README below is 0644, and the installed program is not
  // touched by staging.
  EXPECT_EQ(fs::status(staging() / "velmora").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(read_file(folder.path() / "velmora"), "program 0.1.0");

  // Once the local README differs it is fetched from the absolute path /README, and the staged
  // list keeps manifest order.
  write_file(folder.path() / "README", "changed locally");
  server.route("/README", Route{.body = "same text"});
  auto again = download(files);
  ASSERT_TRUE(again.result) << again.result.error();
  EXPECT_EQ(again.result->files, (std::vector<std::string>{"velmora", "engines/korvane-avx2", "README"}));
  EXPECT_EQ(fs::status(staging() / "README").permissions() & fs::perms::all, fs::perms(0644));
}

TEST_F(Staging, EveryFailureRemovesTheStagingFolder) {
  write_file(folder.path() / "same", "same");
  write_file(folder.path() / "velmora", "installed");
  server.route("/rel/short", Route{.body = "abc"});
  server.route("/rel/long", Route{.body = "abcdef"});
  server.route("/rel/other", Route{.body = "abcde"});
  server.route("/rel/good", Route{.body = "good"});
  // In order: nothing is stale; a body shorter than the declared size; a body longer than it,
  // reported with the address; same size but another checksum; a 404; http from an https manifest;
  // another scheme; and a space in the address. The first entry of the second case is valid, so a
  // bad later file fails the whole download.
  EXPECT_EQ(failure({file_of("same", "x", "same")}), "update: the installed files already match this version");
  EXPECT_EQ(failure({file_of("good", "good", "good"), file_of("a", "short", "abcde")}), "update: a is 3 bytes, expected 5");
  EXPECT_EQ(failure({file_of("a", "long", "abcde")}), address("/rel/long") + ": larger than the expected 5 bytes");
  EXPECT_EQ(failure({file_of("a", "other", "abcdX")}), "update: a does not match its checksum");
  EXPECT_EQ(failure({file_of("a", "missing", "abcde")}), address("/rel/missing") + ": HTTP 404");
  EXPECT_EQ(failure({file_of("velmora", "http://127.0.0.1:1/velmora", "x")}), "update: velmora has an unusable address");
  EXPECT_EQ(failure({file_of("a", "ftp://h/a", "x")}), "update: a has an unusable address");
  EXPECT_EQ(failure({file_of("a", "a b", "x")}), "update: a has an unusable address");
  EXPECT_EQ(read_file(folder.path() / "velmora"), "installed");
  EXPECT_FALSE(fs::exists(folder.path() / "a"));
}

TEST_F(Staging, ResolvesFileAddressesAgainstTheManifestWithoutNormalising) {
  const auto https = *update::parse_update_url("https://h:8443/rel/latest.json?x");
  const auto http = *update::parse_update_url("http://127.0.0.1:8080/m.json");
  // A relative address replaces the manifest's last path segment and drops its query, ".." is
  // kept, and an absolute path keeps host and port. Plain http is refused only when the manifest
  // is https.
  auto text = [](const update::UpdateUrl& base, const char* url) {
    auto resolved = update::resolve_file_url(base, url);
    return resolved ? update::url_text(*resolved) : "unusable";
  };
  EXPECT_EQ(text(https, "files/a"), "https://h:8443/rel/files/a");
  EXPECT_EQ(text(https, "../a"), "https://h:8443/rel/../a");
  EXPECT_EQ(text(https, "/b"), "https://h:8443/b");
  EXPECT_EQ(text(https, "https://cdn.example/c"), "https://cdn.example:443/c");
  EXPECT_EQ(text(https, "http://cdn.example/c"), "unusable");
  EXPECT_EQ(text(https, "a\tb"), "unusable");
  EXPECT_EQ(text(http, "https://cdn.example/c"), "https://cdn.example:443/c");
  EXPECT_EQ(text(http, "a"), "http://127.0.0.1:8080/a");
  EXPECT_EQ(text(https, "files/a#part"), "https://h:8443/rel/files/a") << "a fragment is never requested";
}

// Something under a file's name that is not a regular file is never current, and looking at it
// never blocks: a FIFO would hold the download, and the staging folder with it, for good.
TEST_F(Staging, AnInstalledNameThatIsNoRegularFileIsFetchedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((folder.path() / "velmora").c_str(), 0644), 0);
  fs::create_directories(folder.path() / "engines");
  server.route("/rel/velmora", Route{.body = "new"});
  server.route("/rel/engines", Route{.body = "new"});
  // The download runs on a detached thread so that a block on the FIFO fails after 20 seconds
  // instead of hanging the test. Both the FIFO and the folder must be fetched.
  std::promise<Outcome> done;
  std::thread([&] { done.set_value(download({file_of("velmora", "velmora", "new"), file_of("engines", "engines", "new")})); })
      .detach();
  auto finished = done.get_future();
  ASSERT_EQ(finished.wait_for(20s), std::future_status::ready) << "the download waits on the FIFO";
  const Outcome outcome = finished.get();
  ASSERT_TRUE(outcome.result) << outcome.result.error();
  EXPECT_EQ(outcome.result->files, (std::vector<std::string>{"velmora", "engines"}));
}

// A link made in the staging folder between the download's clearing of it and its writes (by
// another hand) never leads a write elsewhere: the download fails, the link goes with the staging
// folder, and what it points to stays as it was.
TEST_F(Staging, ALinkInTheStagingFolderIsNeverWrittenThrough) {
  const TempFolder elsewhere("update-staging-elsewhere");
  write_file(elsewhere.path() / "korvane-avx2", "outside engine");
  server.route("/rel/korvane-avx2", Route{.body = "new engine"});
  struct Case {
    const char* link;  // below the install folder
    fs::path pointed;
    const char* error;
  } const cases[] = {
      {"update.staging", elsewhere.path(), "not a folder of the installation"},
      {"update.staging/engines", elsewhere.path(), "not a folder of the installation"},
      {"update.staging/engines/korvane-avx2", elsewhere.path() / "korvane-avx2", "not a regular file"},
  };
  // The link is planted on the first report, before anything is written. The error names the
  // link's full path, the outside folder must still hold only its one file, and symlink_status
  // checks that the link itself is gone, not what it points to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::vector<UpdateEvent> events;
    update::DownloadJob linked = job({file_of("engines/korvane-avx2", "korvane-avx2", "new engine")}, events);
    linked.report = [&](UpdateEvent e) {
      if (events.empty()) {  // the first progress, before any write
        fs::create_directories(folder.path() / fs::path(c.link).parent_path());
        fs::create_symlink(c.pointed, folder.path() / c.link);
      }
      events.push_back(std::move(e));
    };
    update::update_download_thread(std::move(linked));
    const auto& result = std::get<UpdateEvent::Downloaded>(events.back().event).result;
    EXPECT_EQ(result ? "staged" : result.error(), (folder.path() / c.link).string() + ": " + c.error);
    EXPECT_EQ(read_file(elsewhere.path() / "korvane-avx2"), "outside engine");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging())));
  }
}

TEST_F(Staging, ReportsEachWholePercentOnce) {
  server.route("/rel/k", Route{.body = std::string(1000, 'k')});
  auto single = download({file_of("k", "k", std::string(1000, 'k'))});
  // The 1000-byte body comes in one piece, so only 0 and 1000 are reported.
  EXPECT_EQ(single.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1000}, {1000, 1000}}));

  // 10 MiB in 64 KiB chunks is 160 chunks of 0.625 percent each, so no chunk skips a whole
  // percent. There are 101 reports, 0 through 100, each exactly one percent above the last.
  const std::string big(10 << 20, 'b');
  server.route("/rel/big", Route{.body = big, .chunk = 65536});
  auto many = download({file_of("big", "big", big)});
  ASSERT_TRUE(many.result) << many.result.error();
  EXPECT_EQ(many.progress.size(), 101u);
  for (size_t i = 1; i < many.progress.size(); ++i)
    EXPECT_EQ(many.progress[i].first * 100 / big.size(), many.progress[i - 1].first * 100 / big.size() + 1);

  server.route("/rel/empty", Route{.body = ""});
  // With a total of 0 there is one report of 0 of 0, and both empty files are still staged, though
  // they share one address.
  auto empty = download({file_of("e1", "empty", ""), file_of("e2", "empty", "")});
  ASSERT_TRUE(empty.result) << empty.result.error();
  EXPECT_EQ(empty.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  EXPECT_EQ(empty.result->files.size(), 2u);
}

TEST_F(Staging, ACancelRemovesTheStagingFolder) {
  server.route("/rel/c", Route{.body = std::string(100000, 'c'), .chunk = 1000});
  std::vector<UpdateEvent> events;
  update::DownloadJob cancelled = job({file_of("c", "c", std::string(100000, 'c'))}, events);
  // The window cancels once the first bytes are in.
  cancelled.report = [&events, cancel = cancelled.cancel](UpdateEvent e) {
    if (auto* p = std::get_if<UpdateEvent::Progress>(&e.event); p && p->done > 0) *cancel = true;
    events.push_back(std::move(e));
  };
  update::update_download_thread(std::move(cancelled));
  EXPECT_EQ(std::get<UpdateEvent::Downloaded>(events.back().event).result.error(), "cancelled");
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Staging, ACancelledDownloadEndsAndANewOneWaitsForIt) {
  const std::string body(200000, 'c');
  // At 5 ms for each of 200 chunks the first download lasts at least a second, long enough to
  // cancel it midway.
  server.route("/rel/c", Route{.body = body, .chunk = 1000, .chunk_delay = 5ms});
  std::vector<UpdateEvent> first_events, second_events;
  update::DownloadJob first = job({file_of("c", "c", body)}, first_events, 1);
  auto cancel = first.cancel;
  std::thread first_thread(update::update_download_thread, std::move(first));
  // Cancelled once its first bytes are in.
  EXPECT_TRUE(test_support::wait_until([&] {
    // The first download reports from its own thread, so its events are read under the same lock
    // the report uses.
    std::lock_guard lock(events_mutex);
    return std::ranges::any_of(first_events, [](const UpdateEvent& e) {
      const auto* p = std::get_if<UpdateEvent::Progress>(&e.event);
      return p && p->done > 0;
    });
  }));
  *cancel = true;
  // The second download starts at once; it must not clear the folder under the first one.
  update::update_download_thread(job({file_of("c", "c", body)}, second_events, 2));
  first_thread.join();

  const auto& first_end = std::get<UpdateEvent::Downloaded>(first_events.back().event);
  EXPECT_EQ(first_end.download, 1u);
  EXPECT_EQ(first_end.result.error(), "cancelled");
  const auto& second_end = std::get<UpdateEvent::Downloaded>(second_events.back().event);
  EXPECT_EQ(second_end.download, 2u);
  ASSERT_TRUE(second_end.result) << second_end.result.error();
  // The second download's file is whole, and every progress it reported carries id 2, so none of
  // the first download's events reached it.
  EXPECT_EQ(read_file(staging() / "c"), body);
  for (const UpdateEvent& e : second_events)
    if (auto* p = std::get_if<UpdateEvent::Progress>(&e.event)) {
      EXPECT_EQ(p->download, 2u);
    }
}

}  // namespace
