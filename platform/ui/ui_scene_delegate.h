#pragma once

#include <memory>

#include "platform/ui/ui_scene.h"

namespace platform::ui {

class UIWindow;

// What a scene tells its delegate. Every message is optional: the defaults
// do nothing.
class UISceneDelegate {
 public:
  virtual ~UISceneDelegate() = default;

  // The scene is being added to the application, opened with `options`.
  virtual void sceneWillConnectToSession(const std::shared_ptr<UIScene>& /*scene*/,
                                         const std::shared_ptr<UISceneSession>& /*session*/,
                                         const UISceneConnectionOptions& /*options*/) {}
};

// The delegate of a window scene, which may keep the scene's window.
class UIWindowSceneDelegate : public UISceneDelegate {
 public:
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> /*window*/) {}
};

}  // namespace platform::ui
