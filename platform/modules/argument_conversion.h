#pragma once

#include <string_view>
#include <vector>

#include "platform/modules/definition.h"
#include "platform/modules/values.h"

namespace platform::modules {

// Converts the values that the bundle passed to the types that a function
// declares. Throws CallError, naming the module, the function and the
// argument, for a value that does not convert, a missing value or a value
// beyond those declared. Texts are moved, not copied, into the result.
std::vector<ArgumentValue> convertArguments(std::string_view module, std::string_view function,
                                            const std::vector<ArgumentSpec>& specs,
                                            std::vector<BundleValue> values);

}  // namespace platform::modules
