#pragma once

namespace platform::runtime {

// The components and native modules that the runtime's extensions add. This
// runtime has no extensions, so the list holds nothing; the factory's
// delegate carries one all the same, as every delegate does.
class RuntimeExtensionList {};

}  // namespace platform::runtime
