#include "platform/foundation/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform::foundation {
namespace {

struct TrimCase {
  std::string_view text;
  std::string_view trimmed;
};

TEST(TrimmingWhitespace, RemovesSpaceSeparatorsAndTabsAtBothEnds) {
  const TrimCase cases[] = {
      {"", ""},
      {" ", ""},
      {" \t \t", ""},
      {"  host\t", "host"},
      {"\xC2\xA0host\xC2\xA0", "host"},          // U+00A0 no-break space
      {"\xE2\x80\x83host", "host"},              // U+2003 em space
      {"host\xE3\x80\x80", "host"},              // U+3000 ideographic space
      {"\xE2\x80\xAFhost\xE2\x80\xAF", "host"},  // U+202F narrow no-break space
      {"\xE1\x9A\x80h", "h"},                    // U+1680 ogham space mark
      {" a b\tc ", "a b\tc"},                    // inner whitespace kept
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(trimmingWhitespace(text), trimmed);
  }
}

TEST(TrimmingWhitespace, KeepsLineBreaksAndOtherCharacters) {
  const std::string_view kept[] = {
      "\n",
      "\r",
      "\v",
      "\f",
      "\xC2\x85",      // U+0085 next line
      "\xE2\x80\xA8",  // U+2028 line separator
      "\xE2\x80\xA9",  // U+2029 paragraph separator
      "\xE2\x80\x8B",  // U+200B zero width space (not Zs)
      "\xEF\xBB\xBF",  // U+FEFF byte order mark
      "x",
  };
  for (const std::string_view inner : kept) {
    SCOPED_TRACE(testing::PrintToString(std::string(inner)));
    EXPECT_EQ(trimmingWhitespace(inner), inner);
    EXPECT_EQ(trimmingWhitespace(" \t" + std::string(inner) + "\t "), inner);
  }
}

// An ill-formed sequence is not whitespace: trimming stops at it.
TEST(TrimmingWhitespace, StopsAtInvalidUtf8) {
  const TrimCase cases[] = {
      {" \xFF ", "\xFF"},
      {"\xC2 ", "\xC2"},                     // truncated two-byte sequence
      {" \xE3\x80", "\xE3\x80"},             // truncated U+3000
      {"\xA0", "\xA0"},                      // a lone trail byte of U+00A0
      {"\xE0\x80\xA0 x", "\xE0\x80\xA0 x"},  // overlong form of a space
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(trimmingWhitespace(text), trimmed);
  }
}

struct CharacterCase {
  std::string_view text;
  std::string_view first;
  std::string_view last;
};

bool isInside(std::string_view view, std::string_view text) {
  return view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size();
}

TEST(Characters, AreWholeGraphemeClusters) {
  const CharacterCase cases[] = {
      {"", "", ""},
      {"x", "x", "x"},
      {"[x]", "[", "]"},
      {"[::1]", "[", "]"},
      {"[\xCC\x81x]", "[\xCC\x81", "]"},  // "[" + U+0301 combining acute
      {"x]\xCC\x81", "x", "]\xCC\x81"},
      // U+1F44D thumbs up + U+1F3FD skin tone modifier
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDok", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "k"},
      // man ZWJ woman ZWJ girl: one family emoji
      {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "a",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
      // Hangul jamo U+1100 U+1161 U+11A8 form one syllable
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",
       "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},
      {"\r\nx\r\n", "\r\n", "\r\n"},
      {"\n\r", "\n", "\r"},
  };
  for (const auto& [text, first, last] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    const std::string_view firstView = firstCharacter(text);
    const std::string_view lastView = lastCharacter(text);
    EXPECT_EQ(firstView, first);
    EXPECT_EQ(lastView, last);
    EXPECT_TRUE(isInside(firstView, text));
    EXPECT_TRUE(isInside(lastView, text));
    EXPECT_EQ(firstView.data(), text.data());
    EXPECT_EQ(lastView.data() + lastView.size(), text.data() + text.size());
  }
}

// Ill-formed bytes are characters of their own and never extend a bracket.
TEST(Characters, AreSafeOnInvalidUtf8) {
  const CharacterCase cases[] = {
      {"\xFF", "\xFF", "\xFF"},
      {"[\xCC", "[", "\xCC"},  // truncated U+0301 does not attach to "["
      {"\xCC]", "\xCC", "]"},
      {"\x80\x80", "\x80", "\x80"},
      {"]\xF0\x9F", "]", "\xF0\x9F"},  // truncated four-byte sequence
  };
  for (const auto& [text, first, last] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    const std::string_view firstView = firstCharacter(text);
    const std::string_view lastView = lastCharacter(text);
    EXPECT_EQ(firstView, first);
    EXPECT_EQ(lastView, last);
    EXPECT_TRUE(isInside(firstView, text));
    EXPECT_TRUE(isInside(lastView, text));
  }
}

}  // namespace
}  // namespace platform::foundation
