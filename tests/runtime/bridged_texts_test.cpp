#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

using namespace std::string_literals;

// The texts the bundles send, as JavaScript: ASCII and not, short and long
// (the size of a chunk of base64), with an embedded NUL and a lone surrogate.
constexpr const char* textsSource = R"js(
  const texts = ['', 'plain', 'a\u0000b', '\u00e9\u0000x', '\u00e9', '\u20ac', '\uD83D\uDE00',
                 'a\u00e9\uD83D\uDE00z', 'QUJD'.repeat(30000) + '==',
                 'QUJD'.repeat(30000) + '\u00e9', 'a\uD800b'];
)js";

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// `texts` as UTF-8, which holds a lone surrogate as U+FFFD.
std::vector<std::string> textsAsUtf8() {
  return {"",
          "plain",
          "a\0b"s,
          "\xC3\xA9\0x"s,
          "\xC3\xA9",
          "\xE2\x82\xAC",
          "\xF0\x9F\x98\x80",
          "a\xC3\xA9\xF0\x9F\x98\x80z",
          repeated("QUJD", 30000) + "==",
          repeated("QUJD", 30000) + "\xC3\xA9",
          "a\xEF\xBF\xBD"
          "b"};
}

TEST(BridgedTexts, ReachASynchronousFunctionAsUtf8) {
  RuntimeHarness harness;
  harness.load(std::string(textsSource) + "texts.forEach((text) => TestReporter.report(text));");
  ASSERT_TRUE(harness.log->waitForReports(textsAsUtf8().size()));
  EXPECT_EQ(harness.log->reportTexts(), textsAsUtf8());
}

// Both texts of each call travel to the native side and back as the code
// and message of the rejection.
TEST(BridgedTexts, ComeBackUnchangedFromAnAsynchronousFunction) {
  RuntimeHarness harness;
  harness.load(std::string(textsSource) + R"js(
    const sent = texts.slice(0, -1);
    Promise.all(sent.map((text) => Fake.fail(text, text + '!').then(
        () => 'resolved',
        (error) => error.code === text && error.message === text + '!')))
      .then((results) => report(results.join(',')));
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  EXPECT_EQ(harness.log->reportTexts().at(0), "true,true,true,true,true,true,true,true,true,true");
}

// Each text goes to the native side and comes back as an event's data; the
// lone surrogate comes back as U+FFFD.
TEST(BridgedTexts, ComeBackUnchangedInEventPayloads) {
  RuntimeHarness harness;
  harness.load(std::string(textsSource) + R"js(
    const expected = texts.slice(0, -1).concat(['a\uFFFDb']);
    const results = [];
    let received = 0;
    const subscription = Fake.addListener('onPing', ({ id, data }) => {
      results[id] = data === expected[id] ? 'same' : 'changed at ' + id + ': ' + data.length;
      received += 1;
      if (received === texts.length) {
        subscription.remove();
        report(results.join(','));
      }
    });
    texts.forEach((text, id) => Fake.echo(id, text));
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  EXPECT_EQ(harness.log->reportTexts().at(0),
            "same,same,same,same,same,same,same,same,same,same,same");
}

}  // namespace
}  // namespace runtime_test
