#pragma once

#include "platform/ui/object_runtime.h"

namespace platform::ui {

// The base of the objects that take part in the application's event
// handling: the application, its delegate, scenes and their delegates.
class UIResponder : public Object {};

}  // namespace platform::ui
