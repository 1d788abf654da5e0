#include "platform/runtime/factory/root_launch_options.h"

#include <cstdio>

#include "platform/foundation/utf.h"

namespace platform::runtime {
namespace {

// A JSON string literal of `text`, which is taken as UTF-8: bytes that are
// not UTF-8 become U+FFFD, so that the literal always is.
std::string quoted(const std::string& text) {
  std::string json = "\"";
  for (const char c : foundation::wellFormedUtf8(text)) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      json += escape;
    } else {
      json += c;
    }
  }
  return json + '"';
}

// Appends `"key":value` to an object being written.
void addMember(std::string& object, const char* key, const std::string& value) {
  if (object.size() > 1) object += ',';
  object += quoted(key) + ':' + value;
}

}  // namespace

std::string launchOptionsJson(const RootLaunchOptions& options) {
  std::string json = "{";
  if (options.url) addMember(json, "url", quoted(*options.url));
  if (options.userActivity) {
    std::string activity = "{";
    addMember(activity, "activityType", quoted(options.userActivity->activityType));
    if (options.userActivity->webpageURL) {
      addMember(activity, "webpageURL", quoted(*options.userActivity->webpageURL));
    }
    addMember(json, "userActivity", activity + '}');
  }
  return json + '}';
}

}  // namespace platform::runtime
