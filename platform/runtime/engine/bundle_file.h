#pragma once

#include <string>
#include <variant>

namespace platform::runtime::engine {

struct BundleText {
  std::string text;
};

struct BundleReadError {
  std::string message;
};

// The contents of the bundle at a file: URL ("file:///path",
// "file://localhost/path" or "file:/path", with %XX escapes decoded), or why
// it cannot be read.
std::variant<BundleText, BundleReadError> readBundle(const std::string& url);

}  // namespace platform::runtime::engine
