#pragma once

#include <memory>

#include "platform/ui/ui_responder.h"

namespace platform::ui {

class UIWindowScene;

// A window of a window scene. There is no view layer: a window only records
// its scene and whether it has been made the key window.
class UIWindow : public UIResponder {
 public:
  explicit UIWindow(const std::shared_ptr<UIWindowScene>& windowScene);

  // The scene the window belongs to; null once the scene is gone.
  std::shared_ptr<UIWindowScene> windowScene() const;

  void makeKeyAndVisible();
  bool isKeyWindow() const;

 private:
  std::weak_ptr<UIWindowScene> windowScene_;
  bool isKeyWindow_ = false;
};

}  // namespace platform::ui
