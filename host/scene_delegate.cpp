#include "host/scene_delegate.h"

#include "platform/ui/object_runtime.h"

namespace quorvane::host {
namespace {

// Registered under the plain name that the scene configuration uses.
const platform::ui::ClassRegistration<SceneDelegate> registration("SceneDelegate");

}  // namespace

}  // namespace quorvane::host
