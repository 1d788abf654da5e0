/*
 * Checks how events sent by the fake native module reach JavaScript listeners: choice by event
 * name, order, removal during dispatch, and refusal of bad addListener arguments. The bundles do
 * their work in top-level code, so no root component is started, and the tests wait on the
 * harness's log before reading it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

// Events are sent in order from another thread with ids 1, 2, ...; each
// listener records what it sees.
TEST(NativeEvents, ReachTheListenersOfTheirEventInOrderAndNotAfterRemove) {
  RuntimeHarness harness;
  harness.load(R"js(
    const seen = [];
    const record = (tag, event) => {
      if (event.data !== 'd' + event.id) seen.push('bad payload ' + JSON.stringify(event));
      seen.push(tag + event.id);
    };
    const a = Fake.addListener('onPing', (e) => { record('a', e); if (e.id === 3) a.remove(); });
    const b = Fake.addListener('onPing', (e) => { record('b', e); d.remove(); });
    const d = Fake.addListener('onPing', (e) => record('d', e));
    const c = Fake.addListener('onPong', (e) => {
      record('c', e);
      if (e.id === 5) { b.remove(); c.remove(); report(seen.join(',')); }
    });
    Fake.emit('onPing,onPong,onPing,onPing,onPong,onPing');
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  // Events 1, 3, 4 and 6 are onPing; 2 and 5 are onPong. During event 1, b removes d before d's
  // turn, so no d entry appears. Then a leaves after 3, and event 6 finds no listener.
  EXPECT_EQ(harness.log->reportTexts(), std::vector<std::string>{"a1,b1,c2,a3,b3,b4,c5"});
}

TEST(NativeEvents, AddListenerRefusesUndeclaredEventsAndNonFunctions) {
  RuntimeHarness harness;
  harness.load(R"js(
    for (const args of [['onNothing', () => {}], ['onPing', 'not a function'], []]) {
      try { Fake.addListener(...args); report('added'); }
      catch (error) { report(error.name + ': ' + error.message); }
    }
  )js");
  ASSERT_TRUE(harness.log->waitForReports(3));
  for (const auto& text : harness.log->reportTexts()) {
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("TypeError: Fake.addListener", 0), 0u) << text;
  }
  EXPECT_NE(harness.log->reportTexts()[0].find("onNothing"), std::string::npos);
}

}  // namespace
}  // namespace runtime_test
