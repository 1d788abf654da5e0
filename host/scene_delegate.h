#pragma once

#include "platform/runtime/factory/host_scene_delegate.h"

namespace quorvane::host {

// The delegate of the application's window scenes; its base does all the
// work. The application's property list names it, as "SceneDelegate".
class SceneDelegate : public platform::runtime::HostSceneDelegate {
 public:
  SceneDelegate() = default;
};

}  // namespace quorvane::host
