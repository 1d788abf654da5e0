#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>

namespace platform::runtime::engine {

// Lets another thread end the JavaScript that is running. Tear-down needs
// it: a bundle busy in an endless loop would otherwise keep the JavaScript
// thread, and with it the process, from ever ending.
//
// JavaScriptCore only lets the thread that runs JavaScript arm its watchdog,
// so `install` arms it before any script runs, and each check arms it again:
// `requested` is asked after every `checkIntervalSeconds` of running
// JavaScript.
class ScriptStop {
 public:
  static constexpr double checkIntervalSeconds = 0.05;

  // On the JavaScript thread, before the context runs any script.
  void install(JSContextRef context);

  // From any thread: the running script ends at its next check, and so does
  // every later one that runs past a check.
  void request() { requested_.store(true); }
  bool requested() const { return requested_.load(); }

 private:
  static bool shouldTerminate(JSContextRef context, void* self);

  std::atomic<bool> requested_{false};
};

}  // namespace platform::runtime::engine
