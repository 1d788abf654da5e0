/*
 * Records a window's state without owning its scene, so a scene's delegate can hold the window
 * without creating an ownership cycle.
 */
#include "platform/ui/ui_window.h"

#include "platform/ui/ui_scene.h"

namespace platform::ui {

UIWindow::UIWindow(const std::shared_ptr<UIWindowScene>& windowScene) : windowScene_(windowScene) {}

std::shared_ptr<UIWindowScene> UIWindow::windowScene() const { return windowScene_.lock(); }

void UIWindow::makeKeyAndVisible() { isKeyWindow_ = true; }

bool UIWindow::isKeyWindow() const { return isKeyWindow_; }

}  // namespace platform::ui
