#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ui_responder.h"
#include "platform/ui/ui_scene_delegate.h"

namespace platform::runtime {

// The runtime's window-scene delegate. When a window scene connects it
// creates the scene's window and starts the root component in it, with the
// factory and the root component name of the application delegate (a
// RuntimeFactoryProvider); then it hands what the scene was opened with to
// the application delegate.
class HostSceneDelegate : public ui::UIResponder, public ui::UIWindowSceneDelegate {
 public:
  void sceneWillConnectToSession(const std::shared_ptr<ui::UIScene>& scene,
                                 const std::shared_ptr<ui::UISceneSession>& session,
                                 const ui::UISceneConnectionOptions& options) override;

  std::shared_ptr<ui::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<ui::UIWindow> window) override;

  // The root component's initial properties, as JSON; none by default.
  virtual std::optional<std::string> initialProperties() const { return std::nullopt; }

 private:
  std::shared_ptr<ui::UIWindow> window_;
};

}  // namespace platform::runtime
