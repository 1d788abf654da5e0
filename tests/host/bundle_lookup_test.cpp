// ReactNativeDelegate::bundleURL against the main bundle, the folder of this
// test program, which is otherwise empty. Each test places the files it
// needs there and removes them again; the tests of this program never run
// at the same time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/react_native_delegate.h"
#include "platform/foundation/bundle.h"

namespace {

using platform::foundation::Bundle;
using quorvane::host::ReactNativeDelegate;

// Fixture that notes each path it creates, so TearDown can undo it even when a failed ASSERT
// leaves the test body early.
class BundleLookupTest : public testing::Test {
 protected:
  void TearDown() override {
    // remove_all takes folders as well as files and does not throw for a path that is already
    // gone, as after a test that removes its own file.
    for (const auto& path : placed_) std::filesystem::remove_all(path);
  }

  void placeFile(const std::string& name) {
    const auto path = folder() / name;
    // The unnamed stream is destroyed at the end of this statement, so the file is complete before
    // the next lookup.
    std::ofstream(path) << "AppRegistry.registerComponent('main', () => () => {});\n";
    placed_.push_back(path);
  }

  void placeFolder(const std::string& name) {
    const auto path = folder() / name;
    std::filesystem::create_directory(path);
    placed_.push_back(path);
  }

  static std::filesystem::path folder() { return Bundle::mainBundle().folder(); }

  // What the package answers for the resource itself.
  static std::optional<std::string> resourceURL() {
    return Bundle(folder()).urlForResource("main", "jsbundle");
  }

  ReactNativeDelegate delegate_;

 private:
  std::vector<std::filesystem::path> placed_;
};

TEST_F(BundleLookupTest, ThePresentResourceIsTheBundle) {
  placeFile("main.jsbundle");
  // Without this check two empty optionals would compare equal below, and a lookup that finds
  // nothing would get past that comparison.
  ASSERT_TRUE(resourceURL());
  EXPECT_EQ(delegate_.bundleURL(), resourceURL());
  EXPECT_TRUE(delegate_.bundleURL()->starts_with("file://"));
}

TEST_F(BundleLookupTest, AMissingResourceIsNone) { EXPECT_EQ(delegate_.bundleURL(), std::nullopt); }

// An answer kept from the first call fails the second expectation, and one kept from the second
// call fails the third.
TEST_F(BundleLookupTest, EveryCallAsksThePackageAgain) {
  EXPECT_EQ(delegate_.bundleURL(), std::nullopt);
  placeFile("main.jsbundle");
  EXPECT_EQ(delegate_.bundleURL(), resourceURL());
  std::filesystem::remove(folder() / "main.jsbundle");
  EXPECT_EQ(delegate_.bundleURL(), std::nullopt);
}

TEST_F(BundleLookupTest, WithoutABridgeURLTheBridgeGetsTheResource) {
  placeFile("main.jsbundle");
  const platform::runtime::RuntimeBridge bridge;
  EXPECT_EQ(delegate_.sourceURLForBridge(&bridge), resourceURL());
  EXPECT_EQ(delegate_.sourceURLForBridge(nullptr), resourceURL());
}

class BundleLookupMisnamedTest : public BundleLookupTest,
                                 public testing::WithParamInterface<const char*> {};

TEST_P(BundleLookupMisnamedTest, IsNotTaken) {
  placeFile(GetParam());
  EXPECT_EQ(delegate_.bundleURL(), std::nullopt);
}

// The names miss main.jsbundle by extension, extra suffix, base name, letter case or the dot.
INSTANTIATE_TEST_SUITE_P(Names, BundleLookupMisnamedTest,
                         testing::Values("main.js", "main.bundle", "main.jsbundle.map", "main",
                                         "index.jsbundle", "Main.jsbundle", "main.JSBUNDLE",
                                         "mainjsbundle"));

// A bare existence check would accept this folder; the lookup must also tell what kind of entry
// the name has.
TEST_F(BundleLookupTest, AFolderWithTheResourceNameIsNotTaken) {
  placeFolder("main.jsbundle");
  EXPECT_EQ(delegate_.bundleURL(), std::nullopt);
}

}  // namespace
