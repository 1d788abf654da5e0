/*
 * Takes a module through its life in ModuleInstance, directly or by way of TestHost: its
 * definition is read and checked, calls are dispatched or refused, promises settle, and the module
 * is destroyed. FakeModule serves where behaviour matters, and its Probe outlives it to show what
 * ran. ScriptedModule serves where the definition itself is under test, or where only the base
 * class's event sending is.
 */
#include "platform/modules/module_instance.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/modules/fake_module.h"
#include "tests/support/test_host.h"

namespace modules_test {
namespace {

using platform::modules::AsyncFunction;
using platform::modules::CallError;
using platform::modules::invalidArgumentCode;
using platform::modules::ModuleInstance;
using platform::modules::Rejection;
using platform::modules::Resolution;
using platform::modules::SyncFunction;
using testing_support::TestHost;

// A module whose definition the test gives.
class ScriptedModule : public NativeModuleBase {
 public:
  ScriptedModule(AppContext context, ModuleDefinition definition)
      : NativeModuleBase(std::move(context)), definition_(std::move(definition)) {}
  ModuleDefinition definition() override { return definition_; }

 private:
  ModuleDefinition definition_;
};

ModuleRegistration scripted(ModuleDefinition definition) {
  // Captured by copy and copied again for each module, so the registration does not depend on the
  // caller's definition.
  return {"ScriptedModule", [definition](AppContext context) -> std::shared_ptr<NativeModuleBase> {
            return std::make_shared<ScriptedModule>(std::move(context), definition);
          }};
}

// Turns a refusal into text to compare. Only CallError is caught, so an exception of another type
// escapes and fails the test, and the fallback text matches no expected message.
std::string refusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CallError& refused) {
    return refused.what();
  }
  return "(not refused)";
}

// Two calls follow construction, yet the definition may be asked for only once. The names are
// split by kind and keep their declared order within it, so "store" and "touch" end up adjacent
// although "storeLater" stands between them.
TEST(ModuleInstance, ReadsTheDefinitionOnceAndKeepsItsOrder) {
  auto probe = std::make_shared<Probe>();
  ModuleInstance instance(fakeRegistration(probe), nullptr);
  instance.callSync("touch", {1.0});
  instance.callSync("touch", {2.0});

  EXPECT_EQ(instance.name(), "Fake");
  EXPECT_EQ(instance.events(), (std::vector<std::string>{"onPing", "onPong"}));
  EXPECT_EQ(instance.asyncFunctionNames(),
            (std::vector<std::string>{"storeLater", "keep", "settleTwice"}));
  EXPECT_EQ(instance.syncFunctionNames(), (std::vector<std::string>{"store", "touch"}));
  EXPECT_EQ(probe->definitionCalls, 1);
}

// Each definition breaks one rule, and the constructor itself must throw, before any call is made.
TEST(ModuleInstance, RefusesMalformedDefinitions) {
  const auto sync = [](std::string name) {
    // The body is a placeholder that only fills the field; construction is expected to fail before
    // anything could call it.
    return SyncFunction{std::move(name), {}, [](auto&&) { return OptionalEmpty{}; }};
  };
  const auto async = [](std::string name) {
    return AsyncFunction{std::move(name), {}, [](auto&&, Promise) {}};
  };
  // The last row declares "f" once as sync and once as async, which shows that the two kinds share
  // one set of names.
  const std::vector<std::pair<const char*, ModuleDefinition>> cases = {
      {"no module name", {Events{{"onPing"}}}},
      {"two module names", {ModuleName{"A"}, ModuleName{"B"}}},
      {"two destroy hooks", {ModuleName{"A"}, OnDestroy{[] {}}, OnDestroy{[] {}}}},
      {"a function twice", {ModuleName{"A"}, sync("f"), async("f")}},
  };
  for (const auto& [what, definition] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(ModuleInstance(scripted(definition), nullptr), std::invalid_argument);
  }
  // A creator that yields no module is refused with the same exception type as a bad definition.
  const ModuleRegistration createsNothing{"Nothing", [](AppContext) { return nullptr; }};
  EXPECT_THROW(ModuleInstance(createsNothing, nullptr), std::invalid_argument);
}

// The same mistakes surface differently by call kind: callSync throws, while callAsync returns
// normally and its promise is rejected.
TEST(ModuleInstance, RefusesUnknownFunctionsAndTheWrongKind) {
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  EXPECT_EQ(refusalOf([&] { host.callSync("nope", {}); }), "Fake has no function 'nope'");
  EXPECT_EQ(refusalOf([&] { host.callSync("keep", {}); }), "Fake.keep is asynchronous");
  // The wording follows the count: "1 argument" here, but "2 arguments" for a function that takes
  // two.
  EXPECT_EQ(refusalOf([&] {
              host.callSync("touch", {1.0, 2.0});
            }),
            "Fake.touch expects 1 argument, got 2");

  const std::vector<std::pair<std::string, std::string>> asyncCases = {
      {"nope", "Fake has no function 'nope'"}, {"touch", "Fake.touch is synchronous"}};
  for (const auto& [function, message] : asyncCases) {
    // One integral number would suit "touch", so only the name or the kind is left to object to.
    const auto call = host.callAsync(function, {1.0});
    const auto outcome = host.outcome(call);
    ASSERT_TRUE(outcome.has_value());
    const auto& rejection = std::get<Rejection>(*outcome);
    EXPECT_EQ(rejection.code, invalidArgumentCode);
    EXPECT_EQ(rejection.message, message);
  }
  EXPECT_EQ(probe->bodyRuns, 0);
}

TEST(ModuleInstance, PassesTheSyncResultBack) {
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  EXPECT_TRUE(host.callSync("touch", {std::int64_t{3}}).has_value());
  // 0.0 converts to 0, which "touch" answers with an empty optional. That is an ordinary result
  // and not a refusal, so the body count below includes it.
  EXPECT_FALSE(host.callSync("touch", {0.0}).has_value());
  EXPECT_EQ(probe->bodyRuns, 2);
}

// The promise keeps the first outcome; the host still sees the second
// settlement, so a module that settles twice does not go unnoticed.
TEST(ModuleInstance, CountsEverySettlementWhenTheModuleSettlesTwiceAtOnce) {
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  // Repeated because the order in which the two threads settle can differ from round to round.
  for (int round = 0; round < 50; ++round) {
    const auto call = host.callAsync("settleTwice", {});
    ASSERT_TRUE(host.waitUntil([&] { return host.settlementCountLocked(call) == 2; }))
        << "round " << round;
    // Either thread may win, so only the presence of an outcome is checked, not its kind.
    ASSERT_TRUE(host.outcome(call).has_value());
  }
}

TEST(ModuleInstance, KeptPromisesSettleFromOtherThreadsWhileTheHostLives) {
  auto probe = std::make_shared<Probe>();
  auto host = std::make_unique<TestHost>(fakeRegistration(probe));
  const auto kept = host->callAsync("keep", {});
  // Supplies the second kept promise, which is settled after the host has gone.
  host->callAsync("keep", {});
  // "keep" only stores its promise, so the call has returned with nothing settled.
  EXPECT_FALSE(host->outcome(kept).has_value());

  // Joined at once: the settlement happens on another thread but is complete before the next line.
  std::thread([&] { probe->keptPromises.at(0).resolve(9); }).join();
  const auto outcome = host->waitForOutcome(kept);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<Resolution>(*outcome).value, 9);

  // The module may settle what it kept after the host has gone.
  host.reset();
  // The promise is still reachable because the probe holds it, not the module. The check is that
  // settling it now returns normally.
  std::thread([&] { probe->keptPromises.at(1).reject("ERR_LATE", "nobody listens"); }).join();
  EXPECT_EQ(probe->keptPromises.size(), 2u);
}

TEST(ModuleInstance, DestroyRunsTheHookOnceReleasesTheModuleAndRefusesLaterCalls) {
  auto probe = std::make_shared<Probe>();
  {
    TestHost host(fakeRegistration(probe));
    // Two threads ask for destruction at the same time, and whichever comes second must not run
    // the hook again.
    std::thread other([&] { host.destroyModule(); });
    host.destroyModule();
    other.join();
    EXPECT_EQ(probe->destroyRuns, 1);
    // The function bodies and the hook own the module too, so this holds only if the instance has
    // dropped the definition along with its own pointer.
    EXPECT_TRUE(probe->freed);

    // The argument is a good one, so destruction is the only ground for refusal.
    EXPECT_EQ(refusalOf([&] { host.callSync("touch", {1.0}); }),
              "Fake.touch: the module has been destroyed");
    const auto outcome = host.outcome(host.callAsync("storeLater", {"a", 1.0}));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(std::get<Rejection>(*outcome).message,
              "Fake.storeLater: the module has been destroyed");
  }
  // Checked again outside the block, since the host's destructor has now run as well and must not
  // repeat the hook.
  EXPECT_EQ(probe->destroyRuns, 1);
  EXPECT_EQ(probe->bodyRuns, 0);
}

TEST(ModuleInstance, TheHostDestroysTheModuleItWasNotAskedTo) {
  auto probe = std::make_shared<Probe>();
  {
    TestHost host(fakeRegistration(probe));
    // Shows that the module lived until the end of the block, so what follows is the work of the
    // host's destructor.
    EXPECT_FALSE(probe->freed);
  }
  EXPECT_EQ(probe->destroyRuns, 1);
  EXPECT_TRUE(probe->freed);
}

TEST(NativeModuleBase, SendsEventsToItsSinkIfItHasOne) {
  struct RecordingSink : platform::modules::EventSink {
    std::vector<std::pair<std::string, platform::modules::Payload>> received;
    void sendEvent(const std::string& name, platform::modules::Payload payload) override {
      received.emplace_back(name, std::move(payload));
    }
  };
  const auto sink = std::make_shared<RecordingSink>();
  // Used without a ModuleInstance. The definition declares no events, yet "onPing" must reach the
  // sink, so the base class does not check names itself.
  ScriptedModule withSink(AppContext{sink}, {ModuleName{"A"}});
  withSink.sendEvent("onPing", {{"id", std::int64_t{1}}});
  ASSERT_EQ(sink->received.size(), 1u);
  EXPECT_EQ(sink->received[0].first, "onPing");
  EXPECT_EQ(sink->received[0].second,
            (platform::modules::Payload{{"id", platform::modules::PayloadValue{std::int64_t{1}}}}));

  ScriptedModule withoutSink(AppContext{}, {ModuleName{"A"}});
  // With no sink the event is dropped without an error; the other module's sink must stay at one
  // event.
  withoutSink.sendEvent("onPing", {{"id", std::int64_t{1}}});
  EXPECT_EQ(sink->received.size(), 1u);
}

}  // namespace
}  // namespace modules_test
