#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modules/values.h"

namespace platform::runtime::engine {

// The values a native function receives, as the bundle passed them: undefined,
// null, booleans, numbers (as doubles) and texts. Any other value (an object,
// a symbol, a BigInt) converts to no declared argument type; the result then
// is the message that refuses the call, naming "module.function" and the
// argument's position.
struct ConvertedArguments {
  std::vector<modules::BundleValue> values;
  std::optional<std::string> refusal;
};
ConvertedArguments toBundleValues(JSContextRef context, std::string_view module,
                                  std::string_view function, std::span<const JSValueRef> arguments);

// An event payload as a JavaScript object: integers become numbers, texts
// strings and values without content null.
JSObjectRef toPayloadObject(JSContextRef context, const modules::Payload& payload);

}  // namespace platform::runtime::engine
