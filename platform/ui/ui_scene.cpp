/*
 * Stores what a scene is made of: the session owns its configuration by value, while the scene
 * shares ownership of session and delegate.
 */
#include "platform/ui/ui_scene.h"

#include <utility>

#include "platform/ui/ui_scene_delegate.h"

namespace platform::ui {

UISceneSession::UISceneSession(UISceneConfiguration configuration)
    : configuration_(std::move(configuration)) {}

UIScene::UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}

void UIScene::setDelegate(std::shared_ptr<UISceneDelegate> delegate) {
  delegate_ = std::move(delegate);
}

}  // namespace platform::ui
