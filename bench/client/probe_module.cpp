/*
 * Gives a bundle three synchronous functions through which it reports to native code, and stores
 * what they deliver in a ProbeReport shared with the code that waits for it. The registration
 * hands that report to the module it creates, and the module hands it on to its functions. A run
 * calls `begin`, then either `done` or `fail`, and the last two settle the report's completion.
 */
#include "bench/client/probe_module.h"

#include "platform/modules/definition.h"

namespace bench::client {

using platform::modules::OptionalEmpty;

namespace {

class BenchProbe : public platform::modules::NativeModuleBase {
 public:
  BenchProbe(platform::modules::AppContext context, std::shared_ptr<ProbeReport> report)
      : NativeModuleBase(std::move(context)), report_(std::move(report)) {}

  platform::modules::ModuleDefinition definition() override {
    // The functions capture this copy of the shared pointer, not `this`, so the report stays alive
    // as long as any of them does.
    const auto report = report_;
    return {
        platform::modules::ModuleName{"BenchProbe"},
        platform::modules::makeSyncFunction("begin", {},
                                            [report]() -> OptionalEmpty {
                                              report->begun = std::chrono::steady_clock::now();
                                              return std::nullopt;
                                            }),
        platform::modules::makeSyncFunction("done", {"amount"},
                                            [report](std::int64_t amount) -> OptionalEmpty {
                                              // The time is taken before anything else, so that
                                              // storing the amount and waking the waiter don't
                                              // count.
                                              report->ended = std::chrono::steady_clock::now();
                                              report->amount = static_cast<double>(amount);
                                              // This must come last: it releases the waiting
                                              // thread, which then reads the times and the amount
                                              // without a lock of its own.
                                              report->finished.succeed();
                                              return std::nullopt;
                                            }),
        platform::modules::makeSyncFunction("fail", {"message"},
                                            [report](std::string message) -> OptionalEmpty {
                                              report->finished.fail("the bundle: " + message);
                                              return std::nullopt;
                                            }),
    };
  }

 private:
  const std::shared_ptr<ProbeReport> report_;
};

}  // namespace

platform::modules::ModuleRegistration benchProbeRegistration(std::shared_ptr<ProbeReport> report) {
  // The factory keeps its own reference to the report, and a module it creates writes to that same
  // report.
  return {"BenchProbe", [report](platform::modules::AppContext context) {
            return std::make_shared<BenchProbe>(std::move(context), report);
          }};
}

}  // namespace bench::client
