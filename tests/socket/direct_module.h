#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/modules/definition.h"
#include "platform/modules/native_module.h"
#include "platform/network/connection.h"
#include "tests/support/test_host.h"

namespace socket_test {

// The socket module run straight from its definition, without the module
// framework, so that a test can run the destroy hook and free the module as
// separate steps and see every event the module still sends.
class DirectModule {
 public:
  explicit DirectModule(std::shared_ptr<platform::network::ConnectionFactory> network);

  std::size_t callAsync(const std::string& function,
                        std::vector<platform::modules::ArgumentValue> arguments);
  platform::modules::OptionalEmpty callSync(
      const std::string& function, std::vector<platform::modules::ArgumentValue> arguments);
  void runDestroyHook();
  // Lets go of the definition and the module.
  void release();
  bool moduleExists() const { return !module_.expired(); }

  std::optional<platform::modules::PromiseOutcome> waitForOutcome(std::size_t call);
  bool waitForEvents(std::size_t count);
  std::vector<testing_support::RecordedEvent> events() const;

 private:
  class Recorder;

  std::shared_ptr<Recorder> recorder_;
  std::weak_ptr<platform::modules::NativeModuleBase> module_;
  std::shared_ptr<platform::modules::NativeModuleBase> strongModule_;
  platform::modules::ModuleDefinition definition_;
};

}  // namespace socket_test
