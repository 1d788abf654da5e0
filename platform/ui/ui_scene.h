#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/open_url_options.h"
#include "platform/ui/ui_responder.h"
#include "platform/ui/user_activity.h"

namespace platform::ui {

class UISceneDelegate;

// The role of the scenes that show the application's own windows.
inline constexpr char UIWindowSceneSessionRoleApplication[] = "UIWindowSceneSessionRoleApplication";

// How a scene of a role is set up: the property list's entry for it.
struct UISceneConfiguration {
  std::optional<std::string> name;
  std::string role;
  std::optional<std::string> delegateClassName;
};

// The lasting part of a scene: its role and its configuration.
class UISceneSession {
 public:
  explicit UISceneSession(UISceneConfiguration configuration);

  const std::string& role() const { return configuration_.role; }
  const UISceneConfiguration& configuration() const { return configuration_; }

 private:
  UISceneConfiguration configuration_;
};

// A URL the scene is asked to open.
struct UIOpenURLContext {
  std::string URL;
  UIApplicationOpenURLOptions options;
};

// A home-screen quick action the scene was opened with.
struct UIApplicationShortcutItem {
  std::string type;
};

// What a scene was opened with when it connects.
struct UISceneConnectionOptions {
  std::vector<UIOpenURLContext> URLContexts;
  std::vector<NSUserActivity> userActivities;
  std::optional<UIApplicationShortcutItem> shortcutItem;
};

// One instance of the application's user interface.
class UIScene : public UIResponder {
 public:
  explicit UIScene(std::shared_ptr<UISceneSession> session);

  const std::shared_ptr<UISceneSession>& session() const { return session_; }

  // The scene holds its delegate for as long as it lives.
  const std::shared_ptr<UISceneDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UISceneDelegate> delegate);

 private:
  std::shared_ptr<UISceneSession> session_;
  std::shared_ptr<UISceneDelegate> delegate_;
};

// A scene that shows windows.
class UIWindowScene : public UIScene {
 public:
  using UIScene::UIScene;
};

}  // namespace platform::ui
