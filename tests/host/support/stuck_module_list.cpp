// The module list of a test build of the application whose tear-down cannot
// finish in time: next to the socket bridge it has a module whose destroy
// hook blocks far longer than the application's bound on tear-down.

#include <chrono>
#include <memory>
#include <thread>

#include "platform/modules/native_module.h"
#include "platform/network/connection.h"
#include "platform/runtime/factory/generated_module_list.h"
#include "socket/quorvane_socket_module.h"

namespace platform::runtime {
namespace {

class StuckOnDestroyModule : public modules::NativeModuleBase {
 public:
  using NativeModuleBase::NativeModuleBase;

  modules::ModuleDefinition definition() override {
    return {
        modules::ModuleName{"StuckOnDestroy"},
        modules::OnDestroy{[] { std::this_thread::sleep_for(std::chrono::seconds(30)); }},
    };
  }
};

}  // namespace

ModuleList GeneratedModuleList::modules() {
  return {
      quorvane::socket::quorvaneSocketModuleRegistration(network::makeTcpConnectionFactory()),
      modules::ModuleRegistration{"StuckOnDestroyModule", [](modules::AppContext context) {
                                    return std::shared_ptr<modules::NativeModuleBase>(
                                        std::make_shared<StuckOnDestroyModule>(std::move(context)));
                                  }}};
}

std::vector<std::shared_ptr<ui::UIApplicationDelegate>>
GeneratedModuleList::appDelegateSubscribers() {
  return {};
}

}  // namespace platform::runtime
