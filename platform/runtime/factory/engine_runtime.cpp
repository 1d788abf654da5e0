/*
 * Lets a factory drive a Runtime through the RuntimeInstance interface. The calls are passed
 * straight on, and since the Runtime is a member, destroying the instance runs the Runtime's own
 * teardown.
 */
#include <utility>

#include "platform/runtime/factory/runtime_instance.h"
#include "platform/runtime/runtime.h"

namespace platform::runtime {
namespace {

class EngineRuntime : public RuntimeInstance {
 public:
  explicit EngineRuntime(RuntimeOptions options) : runtime_(std::move(options)) {}

  void loadBundle(const std::string& bundleURL) override { runtime_.loadBundle(bundleURL); }

  void runRootComponent(const std::string& name, std::optional<std::string> initialPropertiesJson,
                        std::optional<std::string> launchOptionsJson) override {
    runtime_.runRootComponent(name, std::move(initialPropertiesJson), std::move(launchOptionsJson));
  }

 private:
  Runtime runtime_;
};

}  // namespace

RuntimeMaker engineRuntimeMaker() {
  // Holds no state, so one maker can serve many starts; each call builds a separate runtime from
  // the options it is given.
  return [](RuntimeOptions options) -> std::unique_ptr<RuntimeInstance> {
    return std::make_unique<EngineRuntime>(std::move(options));
  };
}

}  // namespace platform::runtime
