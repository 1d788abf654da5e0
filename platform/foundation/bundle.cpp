/*
 * Looks up resource files in one folder and returns their location as a percent-encoded file URL.
 * A Bundle keeps just the folder path, so each lookup asks the file system again and sees files
 * added or removed since.
 */
#include "platform/foundation/bundle.h"

#include <system_error>
#include <utility>

namespace platform::foundation {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// "file://" and the absolute path, every byte outside the unreserved set and
// '/' written as %XX.
std::string fileURL(const std::filesystem::path& absolutePath) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : absolutePath.string()) {
    if (isUnreserved(c) || c == '/') {
      url += static_cast<char>(c);
    } else {
      // The loop goes byte by byte, so a space becomes %20 and the two UTF-8 bytes of U+00E9
      // become %C3%A9. The unsigned type of c keeps c >> 4 a valid index for bytes from 0x80 up.
      url += '%';
      url += hexDigits[c >> 4];
      url += hexDigits[c & 0x0F];
    }
  }
  return url;
}

}  // namespace

Bundle::Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

Bundle Bundle::mainBundle() {
  // Throws std::filesystem::filesystem_error when the link cannot be read.
  return Bundle(std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

std::optional<std::string> Bundle::urlForResource(const std::string& name,
                                                  const std::string& extension) const {
  const std::filesystem::path file = folder_ / (name + "." + extension);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  // A relative folder is resolved against the working directory at the time of the call.
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) return std::nullopt;
  return fileURL(absolute);
}

}  // namespace platform::foundation
