/*
 * Writes small property lists to disk and checks what readWindowSceneConfiguration makes of them:
 * a configuration's name, role and delegate class, or a SceneManifestError. The two builders nest,
 * so a test supplies just the XML that matters to it, and the fixture stores the result in a
 * folder of the running test. Refusals go through expectRefused, which also looks for a fragment
 * of the error message.
 */
#include "platform/ui/scene_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::ui::readWindowSceneConfiguration;
using platform::ui::SceneManifestError;

// A property list whose root dictionary holds `entries`.
std::string plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

// A scene manifest whose application role lists `configurations`.
std::string manifest(const std::string& configurations) {
  return plist(
      "<key>UIApplicationSceneManifest</key><dict><key>UISceneConfigurations</key><dict>"
      "<key>UIWindowSceneSessionRoleApplication</key><array>" +
      configurations + "</array></dict></dict>");
}

class SceneManifestTest : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& text) {
    const auto file = folder_ / "Info.plist";
    // The stream is a temporary, so it is flushed and closed when this statement ends, before
    // anyone reads the path. A second call in one test replaces the earlier text.
    std::ofstream(file) << text;
    return file;
  }

  // FAIL records the failure and leaves this helper, not the calling test, so later calls in that
  // test still run.
  void expectRefused(const std::string& text, const std::string& reason) {
    try {
      readWindowSceneConfiguration(write(text));
      FAIL() << "accepted";
    } catch (const SceneManifestError& error) {
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }

  // Named after the running test so that tests run side by side don't overwrite each other's
  // Info.plist. A folder left by an earlier run is accepted.
  std::filesystem::path folder_ = [] {
    auto folder = std::filesystem::path(testing::TempDir()) /
                  testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
    return folder;
  }();
};

TEST_F(SceneManifestTest, ReadsTheFirstWindowSceneConfiguration) {
  const auto configuration = readWindowSceneConfiguration(
      write(manifest("<dict><key>UISceneConfigurationName</key><string>First</string>"
                     "<key>UISceneDelegateClassName</key><string>SceneDelegate</string></dict>"
                     "<dict><key>UISceneConfigurationName</key><string>Second</string>"
                     "<key>UISceneDelegateClassName</key><string>Other</string></dict>")));
  EXPECT_EQ(configuration.name, "First");
  EXPECT_EQ(configuration.role, platform::ui::UIWindowSceneSessionRoleApplication);
  EXPECT_EQ(configuration.delegateClassName, "SceneDelegate");
}

TEST_F(SceneManifestTest, TheConfigurationNameIsOptional) {
  const auto configuration = readWindowSceneConfiguration(write(
      manifest("<dict><key>UISceneDelegateClassName</key><string>SceneDelegate</string></dict>")));
  EXPECT_EQ(configuration.name, std::nullopt);
  EXPECT_EQ(configuration.delegateClassName, "SceneDelegate");
}

TEST_F(SceneManifestTest, AMissingFileIsReported) {
  EXPECT_THROW(readWindowSceneConfiguration(folder_ / "Absent.plist"), SceneManifestError);
}

TEST_F(SceneManifestTest, TextThatIsNoPropertyListIsReported) {
  expectRefused("not a property list", "not a property list");
}

TEST_F(SceneManifestTest, AListWithoutAWindowSceneConfigurationIsReported) {
  // Three ways to have no configuration: no manifest key at all, an empty array, and a string
  // where a dictionary belongs.
  expectRefused(plist("<key>CFBundleName</key><string>App</string>"),
                "no window scene configuration");
  expectRefused(manifest(""), "no window scene configuration");
  expectRefused(plist("<key>UIApplicationSceneManifest</key><string>wrong kind</string>"),
                "no window scene configuration");
}

TEST_F(SceneManifestTest, AConfigurationWithoutADelegateClassIsReported) {
  // A missing class name and one of the wrong type must both be refused with the key named.
  expectRefused(manifest("<dict><key>UISceneConfigurationName</key><string>First</string></dict>"),
                "UISceneDelegateClassName");
  expectRefused(manifest("<dict><key>UISceneDelegateClassName</key><integer>1</integer></dict>"),
                "UISceneDelegateClassName");
}

}  // namespace
