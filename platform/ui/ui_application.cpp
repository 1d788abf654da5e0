#include "platform/ui/ui_application.h"

#include <utility>

#include "platform/ui/ui_application_delegate.h"

namespace platform::ui {
namespace {

// Read and written on the main thread only; other threads are handed the
// application itself.
std::shared_ptr<UIApplication>& sharedSlot() {
  static std::shared_ptr<UIApplication> slot;
  return slot;
}

}  // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication() { return sharedSlot(); }

void UIApplication::setSharedApplication(std::shared_ptr<UIApplication> application) {
  sharedSlot() = std::move(application);
}

void UIApplication::setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void UIApplication::terminateWithStatus(int status) { mainRunLoop_.stop(status); }

int UIApplication::run() { return mainRunLoop_.run(); }

}  // namespace platform::ui
