/*
 * Builds runtime doubles whose calls land in two places: a record for each runtime and an event
 * log that can be shared with other doubles to show the order between them. The maker creates the
 * record, lists it and hands it to the new runtime, so a test can still read it after the runtime
 * is gone.
 */
#include "tests/ui/support/fake_runtime.h"

#include <algorithm>
#include <utility>

namespace ui_test_support {
namespace {

class FakeRuntime : public platform::runtime::RuntimeInstance {
 public:
  FakeRuntime(std::shared_ptr<FakeRuntimeRecord> record, std::shared_ptr<EventLog> log)
      : record_(std::move(record)), log_(std::move(log)) {}
  ~FakeRuntime() override { record_->destroyed = true; }

  void loadBundle(const std::string& bundleURL) override {
    log_->push_back("runtime loadBundle " + bundleURL);
    record_->loadedBundles.push_back(bundleURL);
  }

  void runRootComponent(const std::string& name, std::optional<std::string> initialPropertiesJson,
                        std::optional<std::string> launchOptionsJson) override {
    log_->push_back("runtime runRootComponent " + name);
    record_->rootComponentRan = true;
    record_->rootComponentName = name;
    record_->initialPropertiesJson = std::move(initialPropertiesJson);
    record_->launchOptionsJson = std::move(launchOptionsJson);
  }

 private:
  std::shared_ptr<FakeRuntimeRecord> record_;
  std::shared_ptr<EventLog> log_;
};

}  // namespace

FakeRuntimes::FakeRuntimes(std::shared_ptr<EventLog> log)
    : log_(std::move(log)),
      made_(std::make_shared<std::vector<std::shared_ptr<FakeRuntimeRecord>>>()) {}

platform::runtime::RuntimeMaker FakeRuntimes::maker() {
  // Captures the shared pointers rather than this, so the maker keeps working after its
  // FakeRuntimes is destroyed.
  return [log = log_, made = made_](platform::runtime::RuntimeOptions options)
             -> std::unique_ptr<platform::runtime::RuntimeInstance> {
    auto record = std::make_shared<FakeRuntimeRecord>();
    record->options = std::move(options);
    // Must come before the push_back: the new record is not destroyed and would make this false.
    // The first runtime gets true, as the list is empty.
    record->earlierOnesDestroyedFirst = std::all_of(
        made->begin(), made->end(), [](const auto& earlier) { return earlier->destroyed; });
    made->push_back(record);
    log->push_back("runtime made");
    return std::make_unique<FakeRuntime>(record, log);
  };
}

}  // namespace ui_test_support
