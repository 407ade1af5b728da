// Moving staged files into place, cut short at every step: the next start finishes or undoes the
// move and never confirms a mix of versions.
#include "update/apply.h"
#include "update/install_record.h"
#include "update/staging.h"
#include "update/state.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;
using update::PendingCode;

const update::Version NEW{0, 2, 0};

// An installed 0.1.0 and a finished download of 0.2.0 that replaces velmora and adds a file.
struct Installed {
  TempFolder temp{"update-apply"};
  const fs::path& f = temp.path();
  update::StagedUpdate staged{{"velmora", "engines/added"}, NEW};

  Installed() {
    write_file(f / "velmora", "old velmora");
    write_file(f / "velmorun", "old velmorun");
    write_file(f / "install.json", "{\"version\":\"0.1.0\",\"files\":[\"velmora\",\"velmorun\"]}");
    write_file(f / "update.staging/velmora", "new velmora");
    write_file(f / "update.staging/engines/added", "added");
  }

  void expect_old_whole() const {
    EXPECT_EQ(read_file(f / "velmora"), "old velmora");
    EXPECT_EQ(read_file(f / "velmorun"), "old velmorun");
    EXPECT_FALSE(fs::exists(f / "engines/added"));
    EXPECT_FALSE(fs::exists(f / "velmora.old"));
    EXPECT_FALSE(fs::exists(f / "update.json"));
  }
  // Everything of 0.2.0 in place, the old copy kept until the new version's window comes up.
  void expect_new_whole() const {
    EXPECT_EQ(read_file(f / "velmora"), "new velmora");
    EXPECT_EQ(read_file(f / "engines/added"), "added");
    EXPECT_EQ(read_file(f / "velmorun"), "old velmorun");
    EXPECT_EQ(read_file(f / "velmora.old"), "old velmora");
    EXPECT_FALSE(fs::exists(f / "engines/added.old"));
    EXPECT_FALSE(fs::exists(f / "update.staging"));
    EXPECT_EQ(update::read_install_record(f),
              (update::InstallRecord{"0.2.0", {"velmora", "velmorun", "engines/added"}}));
  }
};

// A step hook that stops at call number `stop` (counting from 0) and counts all calls.
struct StopAt {
  size_t stop;
  size_t calls = 0;
  update::FileStep hook() {
    return [this] { return calls++ != stop; };
  }
};

// What the starts after a death do: settle (the start that finds the half-moved folder, then the
// restarted one when it asks for a restart), and confirm after the first paint.
void start_and_confirm(Installed& in) {
  const auto pid = static_cast<uint32_t>(::getpid());
  auto pending = update::settle_pending_update(in.f, pid);
  if (pending.code == PendingCode::Resumed) {
    EXPECT_EQ(pending.version, NEW);
    pending = update::settle_pending_update(in.f, pid);
  }
  if (pending.code == PendingCode::None) {
    in.expect_old_whole();
    return;
  }
  ASSERT_EQ(pending.code, PendingCode::FirstStart);
  in.expect_new_whole();
  EXPECT_EQ(update::confirm_update(in.f, pid), NEW);
  EXPECT_FALSE(fs::exists(in.f / "velmora.old"));
  EXPECT_FALSE(fs::exists(in.f / "update.json"));
}

TEST(Apply, MovesFilesThenRecordsTheVersionAndRemovesTheStaging) {
  Installed in;
  write_file(in.f / "engines/added.old", "stale copy of an earlier time");
  ASSERT_TRUE(update::apply_staged_files(in.f, in.staged));
  in.expect_new_whole();
  const auto state = update::read_update_state(in.f);
  ASSERT_TRUE(state);
  update::UpdateState expected{{"velmora", "engines/added"}, NEW};
  expected.added = {"engines/added"};  // only the new file: an undo may set it aside without an old copy
  EXPECT_EQ(*state, expected);
}

TEST(Apply, DeathAtEveryStepIsFinishedOrUndoneByTheNextStart) {
  StopAt count{SIZE_MAX};
  {
    Installed in;
    ASSERT_TRUE(update::apply_staged_files(in.f, in.staged, count.hook()));
  }
  const size_t steps = count.calls;
  ASSERT_GE(steps, 7u);
  for (size_t stop = 0; stop < steps; ++stop) {
    SCOPED_TRACE("apply stopped at step " + std::to_string(stop));
    Installed in;
    StopAt at{stop};
    EXPECT_EQ(update::apply_staged_files(in.f, in.staged, at.hook()).error(), "interrupted");
    EXPECT_TRUE(fs::exists(in.f / "velmora")) << "the program is always in place";
    start_and_confirm(in);
  }
}

TEST(Apply, DeathWhileTheNextStartFinishesIsFinishedByTheStartAfter) {
  for (size_t stop = 3; stop < 7; ++stop) {
    for (size_t again = 0; again < 5; ++again) {
      SCOPED_TRACE("apply stopped at " + std::to_string(stop) + ", its finish at " + std::to_string(again));
      Installed in;
      StopAt at{stop};
      ASSERT_FALSE(update::apply_staged_files(in.f, in.staged, at.hook()));
      const auto state = update::read_update_state(in.f);
      ASSERT_TRUE(state);
      ASSERT_TRUE(update::apply_was_interrupted(in.f, *state));
      StopAt finish{again};
      (void)update::finish_interrupted_apply(in.f, *state, finish.hook());
      EXPECT_TRUE(fs::exists(in.f / "velmora")) << "the program is always in place";
      start_and_confirm(in);
    }
  }
}

// The second file cannot be moved (its folder's name is taken by a file): the first goes back.
TEST(Apply, AFailedMoveUndoesEveryEarlierOneAndRemovesTheState) {
  Installed in;
  write_file(in.f / "engines", "a file where a folder should be");
  in.staged.files = {"velmora", "engines/added"};
  const auto applied = update::apply_staged_files(in.f, in.staged);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().starts_with("engines/added: ")) << applied.error();
  EXPECT_TRUE(applied.error().ends_with(")")) << "the system's text with its code";
  EXPECT_EQ(read_file(in.f / "velmora"), "old velmora");
  EXPECT_FALSE(fs::exists(in.f / "velmora.old"));
  EXPECT_FALSE(fs::exists(in.f / "update.json"));
  EXPECT_EQ(read_file(in.f / "install.json"), "{\"version\":\"0.1.0\",\"files\":[\"velmora\",\"velmorun\"]}");
  EXPECT_EQ(read_file(in.f / "update.staging/engines/added"), "added") << "what was not moved stays staged";

  // Cut short while undoing: the next start cannot finish either, and undoes the rest.
  for (size_t stop = 4; stop < 8; ++stop) {
    SCOPED_TRACE("stopped at step " + std::to_string(stop));
    Installed again;
    write_file(again.f / "engines", "a file where a folder should be");
    StopAt at{stop};
    (void)update::apply_staged_files(again.f, again.staged, at.hook());
    EXPECT_TRUE(fs::exists(again.f / "velmora")) << "the program is always in place";
    const auto pid = static_cast<uint32_t>(::getpid());
    const auto pending = update::settle_pending_update(again.f, pid);
    EXPECT_NE(pending.code, PendingCode::FirstStart);
    EXPECT_EQ(read_file(again.f / "velmora"), "old velmora");
    EXPECT_FALSE(fs::exists(again.f / "velmora.old"));
    EXPECT_FALSE(fs::exists(again.f / "update.json"));
    EXPECT_EQ(update::settle_pending_update(again.f, pid).code, PendingCode::None);
  }
}

TEST(Apply, AStateThatCannotBeWrittenMovesNothing) {
  Installed in;
  fs::create_directories(in.f / "update.json/taken");
  const auto applied = update::apply_staged_files(in.f, in.staged);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().starts_with((in.f / "update.json").string() + ": ")) << applied.error();
  EXPECT_EQ(read_file(in.f / "velmora"), "old velmora");
  EXPECT_EQ(read_file(in.f / "update.staging/velmora"), "new velmora");
}

// A link in update.staging, or at any step of a staged path inside it, leads out of the
// installation: an apply takes nothing from where it points. The link goes (what it points to
// stays); a pending apply is undone, also when the start that undoes it dies on the way.
TEST(Apply, ALinkInTheStagingFolderIsRefused) {
  const TempFolder elsewhere("update-apply-elsewhere");
  write_file(elsewhere.path() / "velmora", "foreign velmora");
  write_file(elsewhere.path() / "engines/added", "foreign file");
  struct Case {
    const char* link;  // below the install folder, pointing to the same name below `elsewhere`
    const char* error;
  } const cases[] = {
      {"update.staging", "not a folder of the installation"},
      {"update.staging/engines", "not a folder of the installation"},
      {"update.staging/engines/added", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path pointed = elsewhere.path() / fs::path(c.link).lexically_relative("update.staging");
    auto expect_refused = [&](const Installed& in) {
      in.expect_old_whole();
      EXPECT_FALSE(fs::exists(fs::symlink_status(in.f / c.link)));
      EXPECT_EQ(read_file(in.f / "install.json"), "{\"version\":\"0.1.0\",\"files\":[\"velmora\",\"velmorun\"]}");
      EXPECT_EQ(read_file(elsewhere.path() / "velmora"), "foreign velmora");
      EXPECT_EQ(read_file(elsewhere.path() / "engines/added"), "foreign file");
    };
    auto link = [&](const Installed& in) {
      fs::remove_all(in.f / c.link);
      fs::create_symlink(pointed.lexically_normal(), in.f / c.link);
    };
    {
      Installed in;
      link(in);
      const auto applied = update::apply_staged_files(in.f, in.staged);
      EXPECT_EQ(applied ? "applied" : applied.error(), (in.f / c.link).string() + ": " + c.error);
      expect_refused(in);
    }
    const auto pid = static_cast<uint32_t>(::getpid());
    for (size_t stop : {1u, 3u}) {  // nothing moved yet; velmora moved, engines/added not
      for (size_t again = 0; again < 7; ++again) {
        SCOPED_TRACE("apply stopped at step " + std::to_string(stop) + ", its undo at " + std::to_string(again));
        Installed in;
        StopAt at{stop};
        ASSERT_FALSE(update::apply_staged_files(in.f, in.staged, at.hook()));
        link(in);
        StopAt undo{again};
        EXPECT_EQ(update::finish_interrupted_apply(in.f, *update::read_update_state(in.f), undo.hook()),
                  update::ResumeOutcome::Undone);
        auto pending = update::settle_pending_update(in.f, pid);
        if (pending.code == PendingCode::Resumed) pending = update::settle_pending_update(in.f, pid);
        EXPECT_EQ(pending.code, PendingCode::None);
        expect_refused(in);
        EXPECT_FALSE(fs::exists(fs::symlink_status(in.f / "update.staging")));
      }
    }
  }
}

TEST(InstallRecord, AnUpdateListsThePreviousNamesThenTheNewOnes) {
  const std::vector<std::string> staged = {"b.exe", "c.exe"};
  EXPECT_EQ(update::updated_install_record(update::InstallRecord{"0.1.0", {"a.exe", "b.exe"}}, staged, NEW),
            (update::InstallRecord{"0.2.0", {"a.exe", "b.exe", "c.exe"}}));
  EXPECT_EQ(update::updated_install_record(std::nullopt, staged, NEW), (update::InstallRecord{"0.2.0", {"b.exe", "c.exe"}}));
}

}  // namespace
