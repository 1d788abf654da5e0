/*
 * Checks which file URL a bundle folder yields for a resource name and extension, using real files
 * on disk. The fixture makes a fresh temporary folder before each of its tests and removes it
 * afterwards, so tests fill it freely and then compare the returned URL, or its absence. The last
 * test needs no fixture, because it compares the running executable's own folder with a path set
 * by the build.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

class BundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and folder_ can take it only after the call.
    std::string pattern = (fs::temp_directory_path() / "bundle-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void createFile(const fs::path& path) {
    // An output stream does not create missing folders, so the parents come first. The temporary
    // stream closes at the end of its statement, before the check.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "bundle";
    ASSERT_TRUE(fs::is_regular_file(path));
  }

  fs::path folder_;
};

TEST_F(BundleTest, FindsAPresentResource) {
  createFile(folder_ / "main.jsbundle");
  // mkdtemp names are letters and digits: nothing to percent-encode.
  EXPECT_EQ(Bundle(folder_).urlForResource("main", "jsbundle"),
            "file://" + folder_.string() + "/main.jsbundle");
}

TEST_F(BundleTest, FindsNothingWithoutTheExactFile) {
  // Near misses: another stem, a shorter extension, no extension, an added suffix and a different
  // letter case.
  const char* const present[] = {"index.jsbundle", "main.js", "main", "main.jsbundle.map",
                                 "Main.jsbundle"};
  for (const char* name : present) createFile(folder_ / name);
  EXPECT_EQ(Bundle(folder_).urlForResource("main", "jsbundle"), std::nullopt);
  EXPECT_EQ(Bundle(folder_ / "missing").urlForResource("main", "jsbundle"), std::nullopt);
}

TEST_F(BundleTest, IgnoresADirectoryWithTheResourceName) {
  fs::create_directory(folder_ / "main.jsbundle");
  EXPECT_EQ(Bundle(folder_).urlForResource("main", "jsbundle"), std::nullopt);
}

TEST_F(BundleTest, PercentEncodesThePath) {
  struct Case {
    const char* folder;
    const char* encoded;
  };
  // Each byte is escaped on its own, so the two UTF-8 bytes C3 A9 become %C3%A9, and a literal
  // percent sign becomes %25.
  const Case cases[] = {
      {"with space", "with%20space"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"a%b#c?d", "a%25b%23c%3Fd"},
      {"keep-._~", "keep-._~"},
  };
  for (const auto& [name, encoded] : cases) {
    SCOPED_TRACE(name);
    createFile(folder_ / name / "main.jsbundle");
    EXPECT_EQ(Bundle(folder_ / name).urlForResource("main", "jsbundle"),
              "file://" + folder_.string() + "/" + encoded + "/main.jsbundle");
  }
}

TEST(MainBundle, IsTheFolderOfTheRunningExecutable) {
  // equivalent compares the directories themselves, so another spelling of the path still passes.
  // It would also accept a relative path, hence the separate check below.
  EXPECT_TRUE(fs::equivalent(Bundle::mainBundle().folder(), FOUNDATION_TESTS_DIR));
  EXPECT_TRUE(Bundle::mainBundle().folder().is_absolute());
}

}  // namespace
}  // namespace platform::foundation
