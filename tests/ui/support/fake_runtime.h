#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/factory/runtime_instance.h"
#include "tests/ui/support/event_log.h"

namespace ui_test_support {

// What one fake runtime was made with and asked to do.
struct FakeRuntimeRecord {
  platform::runtime::RuntimeOptions options;
  std::vector<std::string> loadedBundles;
  bool rootComponentRan = false;
  std::string rootComponentName;
  std::optional<std::string> initialPropertiesJson;
  std::optional<std::string> launchOptionsJson;
  bool destroyed = false;
  // Whether every runtime made before this one was destroyed when this one
  // was made.
  bool earlierOnesDestroyedFirst = false;
};

// Makes runtimes that run nothing and record everything.
class FakeRuntimes {
 public:
  explicit FakeRuntimes(std::shared_ptr<EventLog> log = std::make_shared<EventLog>());

  platform::runtime::RuntimeMaker maker();

  // Every runtime made, oldest first; the records outlive the runtimes.
  const std::vector<std::shared_ptr<FakeRuntimeRecord>>& made() const { return *made_; }

 private:
  std::shared_ptr<EventLog> log_;
  std::shared_ptr<std::vector<std::shared_ptr<FakeRuntimeRecord>>> made_;
};

}  // namespace ui_test_support
