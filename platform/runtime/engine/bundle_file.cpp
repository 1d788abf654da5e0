/*
 * Turns a file: URL into a local path and reads that file whole into memory. `readBundle` has
 * `pathOfFileUrl` strip the scheme and the optional host and decode the escapes, and returns an
 * error from that step before it opens anything. Failures travel as the error alternative of the
 * variant, so callers test for it before they take the text.
 */
#include "platform/runtime/engine/bundle_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::runtime::engine {

namespace {

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return std::nullopt;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '%') {
      decoded += text[index];
      continue;
    }
    // Both digits must lie inside the text. For "%4" at index 0, 0 + 2 reaches the size 2 and the
    // text is refused; "%41" has size 3, passes and becomes 4 * 16 + 1 = 65, the letter A.
    if (index + 2 >= text.size()) {
      return std::nullopt;
    }
    const auto high = hexDigit(text[index + 1]);
    const auto low = hexDigit(text[index + 2]);
    // `fopen` takes a C string, so a decoded %00 would cut the path short and name a different
    // file.
    if (!high || !low || (*high == 0 && *low == 0)) {  // no NUL inside a path
      return std::nullopt;
    }
    decoded += static_cast<char>(*high * 16 + *low);
    index += 2;
  }
  return decoded;
}

std::variant<std::string, BundleReadError> pathOfFileUrl(const std::string& url) {
  std::string_view rest(url);
  if (!rest.starts_with("file:")) {
    return BundleReadError{"not a file: URL"};
  }
  rest.remove_prefix(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    if (rest.starts_with("localhost")) {
      rest.remove_prefix(9);
    }
  }
  if (!rest.starts_with("/")) {
    return BundleReadError{"the URL names no local file"};
  }
  auto path = percentDecoded(rest);
  if (!path) {
    return BundleReadError{"the URL has a malformed %-escape"};
  }
  return std::move(*path);
}

}  // namespace

std::variant<BundleText, BundleReadError> readBundle(const std::string& url) {
  auto path = pathOfFileUrl(url);
  if (auto* error = std::get_if<BundleReadError>(&path)) {
    return std::move(*error);
  }
  const std::string& file = std::get<std::string>(path);
  const auto failure = [&](int error) {
    return BundleReadError{"cannot read " + file + ": " + std::strerror(error)};
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"),
                                                         &std::fclose);
  if (!stream) {
    return failure(errno);
  }
  BundleText bundle;
  char buffer[64 * 1024];
  // `fread` returns 0 both at the end of the file and on an error, so only the `ferror` check
  // after the loop tells them apart. An empty file gives an empty text, not an error.
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, stream.get())) {
    bundle.text.append(buffer, count);
  }
  if (std::ferror(stream.get())) {
    return failure(errno);
  }
  return bundle;
}

}  // namespace platform::runtime::engine
