/*
 * Tests the update check end to end against a local HTTPS test server: check_for_update fetches
 * the manifest and its signature, verifies the signature, parses the manifest and compares its
 * version. The Check fixture makes the run's certificate the trust file while each test lives and
 * clears it afterwards. check() routes both addresses and builds a source from the manifest
 * address plus `fragment`, and failure() reduces a result to its error text. The tests treat 0.1.0
 * as the running version: 0.1.1 is offered, while 0.1.0 and 0.0.9 are not.
 */
#include "update/check.h"

#include "update/support/test_server.h"
#include "update/support/testing.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using test_support::Route;
using test_support::TestServer;

// For "0.1.1" this yields {"version":"0.1.1","files":[{"name":"velmora",...}]}. The doubled braces
// are literal braces in fmt's format string, and the digest is 64 '0' digits.
std::string manifest_of(const char* version) {
  return fmt::format(R"({{"version":"{}","files":[{{"name":"velmora","url":"velmora","size":1,"sha256":"{}"}}]}})",
                     version, std::string(64, '0'));
}

class Check : public ::testing::Test {
 protected:
  // The constructor and destructor are a pair, so the test trust file never outlives the test that
  // set it.
  Check() { update::testing::set_test_trust_file(test_support::run_certificate().certificate); }
  ~Check() override { update::testing::set_test_trust_file(std::nullopt); }

  // Serves the manifest bytes with the given signature text (signed correctly when none).
  update::CheckResult check(const std::string& manifest, std::optional<std::string> signature = std::nullopt) {
    // Routes match the whole path with its query. The signature sits at ".sig" before the query,
    // not after it.
    server.route("/rel/latest.json?c=1", Route{.body = manifest});
    server.route("/rel/latest.json.sig?c=1", Route{.body = signature.value_or(update::testing::sign_with_test_key(manifest))});
    // The fragment, empty unless a test sets it, goes after the query in the source address only.
    return update::check_for_update(
        *update::make_update_source(server.base() + "/rel/latest.json?c=1" + fragment, false));
  }
  std::string failure(const std::string& manifest, std::optional<std::string> signature = std::nullopt) {
    auto result = check(manifest, std::move(signature));
    return result.kind == update::CheckResult::Failed ? result.error : "not failed";
  }

  TestServer server;
  std::string fragment;  // written after the address, never requested
};

TEST_F(Check, OffersOnlyANewerVersion) {
  auto newer = check(manifest_of("0.1.1"));
  ASSERT_EQ(newer.kind, update::CheckResult::Available) << newer.error;
  EXPECT_EQ(newer.manifest.version, (update::Version{0, 1, 1}));
  EXPECT_EQ(check(manifest_of("0.1.0")).kind, update::CheckResult::UpToDate);
  EXPECT_EQ(check(manifest_of("0.0.9")).kind, update::CheckResult::UpToDate);
  // The signature's address keeps the query after its path: "?c=1.sig" would ask for the manifest.
  EXPECT_EQ(server.requests().back(), "/rel/latest.json.sig?c=1");
}

TEST_F(Check, AFragmentOfTheAddressIsNeverRequested) {
  fragment = "#top";
  const auto result = check(manifest_of("0.1.1"));
  EXPECT_EQ(result.kind, update::CheckResult::Available) << result.error;
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/rel/latest.json?c=1", "/rel/latest.json.sig?c=1"}));
}

// The signature is checked before the manifest is read. Unverified bytes, even text that is not
// JSON, report the signature fault rather than a parse fault. Next come the signature's form,
// UTF-8, JSON syntax and then content. In "[1] 2" the stray '2' sits at byte 4, counting from 0.
TEST_F(Check, VerifiesBeforeItReadsAndReportsInTheOrderOfTheSteps) {
  const std::string good = manifest_of("0.2.0");
  EXPECT_EQ(failure(good, update::testing::sign_with_test_key(good + " ")), "update: the manifest signature does not verify");
  EXPECT_EQ(failure("not json at all", update::testing::sign_with_test_key(good)),
            "update: the manifest signature does not verify");
  EXPECT_EQ(failure(good, "1234"), "update: the signature file is not 128 hex digits");
  EXPECT_EQ(failure("\xff\xfe"), "update: the manifest is not UTF-8");
  EXPECT_TRUE(failure("[1] 2").starts_with("manifest: JSON error at byte 4: unexpected text after the value"));
  EXPECT_EQ(failure(R"({"version":"0.2.0","files":[]})"), "manifest: no files");
  // Only the signature has a route, so the manifest request gets 404, and the error names the
  // manifest's address.
  server.route("/nothing.sig", Route{.body = "x"});
  auto missing = update::check_for_update(*update::make_update_source(server.base() + "/nothing", false));
  EXPECT_EQ(missing.error, update::url_text(*update::parse_update_url(server.base() + "/nothing")) + ": HTTP 404");
}

TEST_F(Check, TheThreadReportsOneCheckedEventWithItsManualFlag) {
  server.route("/latest.json", Route{.body = manifest_of("0.3.0")});
  server.route("/latest.json.sig", Route{.body = update::testing::sign_with_test_key(manifest_of("0.3.0"))});
  std::vector<update::UpdateEvent> events;
  // The callback collects events into `events`, and they are read as soon as the call returns. The
  // final `true` comes back as the event's manual flag.
  update::update_check_thread([&](update::UpdateEvent event) { events.push_back(std::move(event)); },
                              *update::make_update_source(server.base() + "/latest.json", false), true);
  ASSERT_EQ(events.size(), 1u);
  const auto& checked = std::get<update::UpdateEvent::Checked>(events[0].event);
  EXPECT_TRUE(checked.manual);
  EXPECT_EQ(checked.result.kind, update::CheckResult::Available);
}

}  // namespace
