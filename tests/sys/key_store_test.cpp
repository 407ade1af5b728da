/*
 * Tests the key store, a JSON file of keys whose values are typed REG_SZ for text or REG_DWORD for
 * numbers, through read_key_text, write_key_values and delete_key_tree. A write merges into what
 * is there and rewrites the file in a fixed indented layout. Deleting the last key removes the
 * file, its ".lock" file and a folder left empty. A store that does not parse, has the wrong shape
 * or is over 1048576 bytes is never rewritten.
 */
#include "sys/key_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace {

using test_support::read_file;

TEST(KeyStore, KeepsForeignKeysAndValuesAndReplacesNamedOnes) {
  test_support::TempFolder root("key-store");
  const auto store = root.path() / "state" / "registry.json";
  // A store that does not exist yet reads as no value rather than as an error.
  EXPECT_EQ(sys::read_key_text(store, "A", "x"), std::nullopt);
  ASSERT_TRUE(sys::write_key_values(store, "Other", std::vector<sys::KeyValue>{{"keep", "me"}}));
  ASSERT_TRUE(sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "1"}, {"n", uint32_t{4}}}));
  // x is replaced and y added, while n, which this write does not name, stays.
  ASSERT_TRUE(sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "2"}, {"y", "3"}}));
  EXPECT_EQ(sys::read_key_text(store, "A", "x"), "2");
  EXPECT_EQ(sys::read_key_text(store, "A", "y"), "3");
  EXPECT_EQ(sys::read_key_text(store, "A", "n"), std::nullopt);  // a number is no text
  EXPECT_EQ(sys::read_key_text(store, "Other", "keep"), "me");
  // Keys appear in the order they were first written, and so do the values under each key, which
  // puts y after n; each level is indented by two spaces.
  EXPECT_EQ(read_file(store),
            "{\n  \"Other\": {\n    \"keep\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"me\"\n    }\n  },\n"
            "  \"A\": {\n    \"x\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"2\"\n    },\n"
            "    \"n\": {\n      \"type\": \"REG_DWORD\",\n      \"data\": 4\n    },\n"
            "    \"y\": {\n      \"type\": \"REG_SZ\",\n      \"data\": \"3\"\n    }\n  }\n}\n");

  // A backslash separates subkeys: deleting A takes A\sub with it but not AB, whose name only
  // begins with the same letter.
  ASSERT_TRUE(sys::write_key_values(store, "A\\sub", std::vector<sys::KeyValue>{{"z", "4"}}));
  ASSERT_TRUE(sys::write_key_values(store, "AB", std::vector<sys::KeyValue>{{"z", "5"}}));
  ASSERT_TRUE(sys::delete_key_tree(store, "A"));
  EXPECT_EQ(sys::read_key_text(store, "A", "x"), std::nullopt);
  EXPECT_EQ(sys::read_key_text(store, "A\\sub", "z"), std::nullopt);
  EXPECT_EQ(sys::read_key_text(store, "AB", "z"), "5");
  EXPECT_EQ(sys::read_key_text(store, "Other", "keep"), "me");
  // Deleting a key that does not exist succeeds, and so does deleting from a store that does not
  // exist.
  EXPECT_TRUE(sys::delete_key_tree(store, "missing"));
  EXPECT_TRUE(sys::delete_key_tree(root.path() / "none.json", "A"));
}

TEST(KeyStore, TheLastKeyTakesTheStoreItsLockAndItsEmptyFolder) {
  test_support::TempFolder root("key-store-last");
  const auto store = root.path() / "state" / "velmora" / "registry.json";
  ASSERT_TRUE(sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "1"}}));
  ASSERT_TRUE(sys::write_key_values(store, "A\\sub", std::vector<sys::KeyValue>{{"y", "2"}}));
  ASSERT_TRUE(sys::delete_key_tree(store, "A"));
  // The store's own folder goes once it is empty, but its parent folder stays.
  EXPECT_FALSE(std::filesystem::exists(store.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(root.path() / "state"));
  // A user's file keeps the folder; the store comes back on the next write.
  ASSERT_TRUE(sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "1"}}));
  // A file of the user's in the folder keeps the folder from being removed.
  std::ofstream(store.parent_path() / "mine.txt") << "mine";
  ASSERT_TRUE(sys::delete_key_tree(store, "A"));
  EXPECT_EQ(read_file(store.parent_path() / "mine.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(store));
  // The lock file, named as the store plus ".lock", goes with the last key.
  EXPECT_FALSE(std::filesystem::exists(store.string() + ".lock"));
  ASSERT_TRUE(sys::write_key_values(store, "B", std::vector<sys::KeyValue>{{"x", "1"}}));
  EXPECT_EQ(sys::read_key_text(store, "B", "x"), "1");
}

// A store that is a link (the user keeps it elsewhere) stays one: the last key leaves the file it
// names, not just the link.
TEST(KeyStore, TheLastKeyLeavesTheFileALinkedStoreNames) {
  test_support::TempFolder root("key-store-link");
  const auto target = root.path() / "kept" / "registry.json";
  const auto store = root.path() / "state" / "registry.json";
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::create_directories(store.parent_path());
  std::ofstream(target) << "{}\n";
  std::filesystem::create_symlink(target, store);
  ASSERT_TRUE(sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "1"}}));
  ASSERT_TRUE(sys::delete_key_tree(store, "A"));
  // Only the key goes; the link stays a link, and the file it names no longer holds A.
  EXPECT_TRUE(std::filesystem::is_symlink(store));
  EXPECT_EQ(sys::read_key_text(target, "A", "x"), std::nullopt);
  EXPECT_EQ(sys::read_key_text(store, "A", "x"), std::nullopt);
}

TEST(KeyStore, AStoreThatDoesNotReadIsNeverRewritten) {
  test_support::TempFolder root("key-store-bad");
  const auto store = root.path() / "registry.json";
  // An unclosed object, an array at the top, a key whose value is a number rather than an object,
  // and a lone byte that is not valid text.
  const std::string texts[] = {"{\"A\": {", "[]", "{\"A\": 3}", "\xFF"};
  for (const std::string& text : texts) {
    std::ofstream(store, std::ios::binary) << text;
    auto written = sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "1"}});
    ASSERT_FALSE(written) << text;
    EXPECT_TRUE(written.error().starts_with(store.string() + ": ")) << written.error();
    // Deletion fails too, reading gives no value, and the file's bytes are left as they were.
    EXPECT_FALSE(sys::delete_key_tree(store, "A"));
    EXPECT_EQ(sys::read_key_text(store, "A", "x"), std::nullopt);
    EXPECT_EQ(read_file(store), text);
  }
  // No store is this large: refused before it is read.
  std::filesystem::resize_file(store, (1 << 20) + 1);
  auto written = sys::write_key_values(store, "A", std::vector<sys::KeyValue>{{"x", "1"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), store.string() + ": larger than 1048576 bytes");
  EXPECT_EQ(std::filesystem::file_size(store), (1u << 20) + 1);
}

}  // namespace
