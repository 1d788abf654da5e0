// The generated module list of the test programs: one module that is never
// created (the fake runtimes create no modules) and the subscribers a test
// sets.

#include "platform/runtime/factory/generated_module_list.h"
#include "tests/ui/support/recording_subscriber.h"

namespace platform::runtime {

ModuleList GeneratedModuleList::modules() {
  return {modules::ModuleRegistration{ui_test_support::testModuleClassName, nullptr}};
}

std::vector<std::shared_ptr<ui::UIApplicationDelegate>>
GeneratedModuleList::appDelegateSubscribers() {
  return ui_test_support::testSubscribers();
}

}  // namespace platform::runtime
