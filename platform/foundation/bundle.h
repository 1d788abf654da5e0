#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

// An application package: a folder of resources. The main bundle is the
// folder that holds the running executable.
class Bundle {
 public:
  explicit Bundle(std::filesystem::path folder);
  static Bundle mainBundle();

  const std::filesystem::path& folder() const { return folder_; }

  // The file: URL of the resource `name`.`extension` in the bundle's folder,
  // or nullopt when there is no such regular file.
  std::optional<std::string> urlForResource(const std::string& name,
                                            const std::string& extension) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace platform::foundation
