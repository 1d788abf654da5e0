#pragma once

#include <memory>

#include "platform/ui/run_loop.h"
#include "platform/ui/ui_responder.h"

namespace platform::ui {

class UIApplicationDelegate;

// The running application: it holds its delegate and the main run loop.
class UIApplication : public UIResponder {
 public:
  // The application of this process; null while none runs. Main thread
  // only. UIApplicationMain sets it; code that plays the framework (tests)
  // may set it too.
  static std::shared_ptr<UIApplication> sharedApplication();
  static void setSharedApplication(std::shared_ptr<UIApplication> application);

  const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate);

  // Asks the application to end with `status`; from any thread. The first
  // request decides the status.
  void terminateWithStatus(int status);

  // Runs the main run loop on the calling (main) thread until the
  // application is to end; answers the status.
  int run();

 private:
  std::shared_ptr<UIApplicationDelegate> delegate_;
  RunLoop mainRunLoop_;
};

}  // namespace platform::ui
