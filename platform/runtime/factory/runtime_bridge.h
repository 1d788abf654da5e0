#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform::runtime {

// The runtime's path for loading a bundle. A bridge that has loaded a bundle
// knows its URL; a new one knows none.
class RuntimeBridge {
 public:
  RuntimeBridge() = default;
  explicit RuntimeBridge(std::string bundleURL) : bundleURL_(std::move(bundleURL)) {}

  const std::optional<std::string>& bundleURL() const { return bundleURL_; }

 private:
  std::optional<std::string> bundleURL_;
};

}  // namespace platform::runtime
