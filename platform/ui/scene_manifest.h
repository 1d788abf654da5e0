#pragma once

#include <filesystem>
#include <stdexcept>

#include "platform/ui/ui_scene.h"

namespace platform::ui {

class SceneManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first window-scene configuration of an application property list:
// UIApplicationSceneManifest / UISceneConfigurations /
// UIWindowSceneSessionRoleApplication / [0], with its UISceneConfigurationName
// (optional) and UISceneDelegateClassName (required). Throws
// SceneManifestError when the file cannot be read or holds no such entry.
UISceneConfiguration readWindowSceneConfiguration(const std::filesystem::path& infoPlist);

}  // namespace platform::ui
