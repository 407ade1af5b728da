/*
 * Tests manifest parsing and manifest signature checks. parse_manifest turns JSON text into a
 * version, a list of files (name, url, size, 32-byte sha256) and release notes, or else one error
 * text. The cases show which fault is reported when several are present. The Signature fixture
 * checks verify_manifest_signature with the configured public key against signatures from the test
 * signing helper, and verify() returns "ok" or the error text.
 */
#include "update/manifest.h"

#include "sys/digest.h"
#include "update/config.h"
#include "update/support/testing.h"
#include "update/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

namespace {

// 64 'a' hex digits: 32 bytes, each 0xAA.
const std::string DIGEST = std::string(64, 'a');

std::string manifest_with(const std::string& file) {
  return fmt::format(R"({{"version":"0.2.0","files":[{}]}})", file);
}

TEST(Manifest, ReadsFilesAndNotes) {
  // The first digest is split by an escaped "\n" and a space inside its string, and parsing still
  // yields 32 bytes. Uppercase hex is read as well. The unknown "extra" key is ignored, and a size
  // of 536870912 is accepted.
  const std::string text = R"( {"version":"0.2.0","extra":1,"files":[
      {"name":"velmora","url":"files/velmora","size":536870912,"sha256":")" +
                           DIGEST.substr(0, 30) + "\\n " + DIGEST.substr(30) + R"("},
      {"name":"engines/korvane-base","url":"/b","size":0,"sha256":")" + std::string(64, 'F') + R"("}],
    "notes":{"en":"Faster."}} )";
  auto manifest = update::parse_manifest(text);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, (update::Version{0, 2, 0}));
  ASSERT_EQ(manifest->files.size(), 2u);
  EXPECT_EQ(manifest->files[0].name, "velmora");
  EXPECT_EQ(manifest->files[0].url, "files/velmora");
  EXPECT_EQ(manifest->files[0].size, 536870912u);
  EXPECT_EQ(manifest->files[0].sha256[0], 0xAA);
  EXPECT_EQ(manifest->files[1].sha256[31], 0xFF);
  EXPECT_EQ(manifest->notes_en, "Faster.");
  // A notes language left out reads as empty.
  EXPECT_EQ(manifest->notes_tr, "");
}

TEST(Manifest, ReportsTheFirstFaultInDocumentOrder) {
  const std::string ok = R"("url":"u","size":1,"sha256":")" + DIGEST + "\"";
  struct Case {
    std::string text;
    const char* error;
  };
  // The version is checked before the files even when "files" comes first in the text. Within an
  // entry, the name comes before the url, then the size, then the digest. For example, an empty
  // url is reported although the size is also bad. Names match without regard to case, so "a.exe"
  // repeats "A.exe". A size of 536870913, a negative or fractional size, or a size given as a
  // string is refused. So is a digest of 63 or 65 digits.
  const Case cases[] = {
      {"{", "manifest: JSON error at byte 1: "},
      {manifest_with("") + " x", "manifest: JSON error at byte "},
      {R"({"version":"0.2","files":[]})", "manifest: missing or invalid version"},
      {R"({"files":[],"version":2})", "manifest: missing or invalid version"},
      {R"({"version":"0.2.0"})", "manifest: missing files"},
      {R"({"version":"0.2.0","files":{}})", "manifest: missing files"},
      {manifest_with(""), "manifest: no files"},
      {manifest_with("1"), "manifest: missing or unsafe file name"},
      {manifest_with("{}"), "manifest: missing or unsafe file name"},
      {manifest_with(R"({"name":"../x",)" + ok + "}"), "manifest: missing or unsafe file name"},
      {manifest_with(R"({"name":"A.exe",)" + ok + R"(},{"name":"a.exe","url":""})"), "manifest: a.exe is listed twice"},
      {manifest_with(R"({"name":"a","url":"","size":-1})"), "manifest: a has no url"},
      {manifest_with(R"({"name":"a","url":"u","size":536870913,"sha256":1})"), "manifest: a has no valid size"},
      {manifest_with(R"({"name":"a","url":"u","size":-1})"), "manifest: a has no valid size"},
      {manifest_with(R"({"name":"a","url":"u","size":12.5})"), "manifest: a has no valid size"},
      {manifest_with(R"({"name":"a","url":"u","size":"1"})"), "manifest: a has no valid size"},
      {manifest_with(R"({"name":"a","url":"u","size":1,"sha256":")" + DIGEST.substr(1) + "\"}"),
       "manifest: a has no valid sha256"},
      {manifest_with(R"({"name":"a","url":"u","size":1,"sha256":")" + DIGEST + "0\"}"),
       "manifest: a has no valid sha256"},
  };
  for (const Case& c : cases) {
    auto manifest = update::parse_manifest(c.text);
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_TRUE(manifest.error().starts_with(c.error)) << c.text << " gave " << manifest.error();
  }
  EXPECT_TRUE(update::parse_manifest(manifest_with("") + " x").error().ends_with("unexpected text after the value"));
}

class Signature : public ::testing::Test {
 protected:
  const update::PublicKey key = *update::parse_hex_64(update::UPDATE_PUBLIC_KEY);
  const std::string manifest = manifest_with(R"({"name":"a","url":"u","size":1,"sha256":")" + DIGEST + "\"}");
  // The signature is made over the exact bytes of `manifest`, so any change to them must fail.
  const std::string signature = update::testing::sign_with_test_key(manifest);

  std::string verify(const std::string& bytes, const std::string& sig, const update::PublicKey& with) const {
    auto verified = update::verify_manifest_signature(bytes, sig, with);
    return verified ? "ok" : verified.error();
  }
};

// Hex digits may be upper or lower case, and trailing white space such as "\n" or "\r\n" is
// ignored.
TEST_F(Signature, VerifiesTheBytesAsServedInEitherCaseWithWhiteSpace) {
  std::string upper = signature;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_EQ(verify(manifest, signature, key), "ok");
  EXPECT_EQ(verify(manifest, signature + "\n", key), "ok");
  EXPECT_EQ(verify(manifest, upper + "\r\n", key), "ok");
}

// A changed byte, an added space or a changed signature digit fails verification. A signature of
// 127 or 129 digits, or one with a non-hex byte, is refused for its form first. A well-formed
// signature of all '0' digits is rejected only when verified. So are a key with one bit of its
// last byte changed and an all-zero key.
TEST_F(Signature, RefusesAnyChangeAShortSignatureAndAKeyOffTheCurve) {
  const std::string bad_signature = "update: the signature file is not 128 hex digits";
  const std::string no_verify = "update: the manifest signature does not verify";
  std::string changed = manifest;
  changed[changed.size() - 3] ^= 1;
  EXPECT_EQ(verify(changed, signature, key), no_verify);
  EXPECT_EQ(verify(manifest + " ", signature, key), no_verify);
  std::string other_signature = signature;
  other_signature[10] = other_signature[10] == '0' ? '1' : '0';
  EXPECT_EQ(verify(manifest, other_signature, key), no_verify);
  EXPECT_EQ(verify(manifest, signature.substr(1), key), bad_signature);
  EXPECT_EQ(verify(manifest, signature + "0", key), bad_signature);
  EXPECT_EQ(verify(manifest, "\xff" + signature.substr(1), key), bad_signature);
  EXPECT_EQ(verify(manifest, std::string(128, '0'), key), no_verify);
  update::PublicKey off_curve = key;
  off_curve[63] ^= 1;
  EXPECT_EQ(verify(manifest, signature, off_curve), no_verify);
  EXPECT_EQ(verify(manifest, signature, update::PublicKey{}), no_verify);
}

}  // namespace
