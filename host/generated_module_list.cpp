/*
 * Lists a single module, the socket module's registration, which is given a TCP connection
 * factory, and no application delegate subscribers.
 */
#include "platform/runtime/factory/generated_module_list.h"

#include "platform/network/connection.h"
#include "socket/quorvane_socket_module.h"

namespace platform::runtime {

ModuleList GeneratedModuleList::modules() {
  return {quorvane::socket::quorvaneSocketModuleRegistration(network::makeTcpConnectionFactory())};
}

std::vector<std::shared_ptr<ui::UIApplicationDelegate>>
GeneratedModuleList::appDelegateSubscribers() {
  return {};
}

}  // namespace platform::runtime
