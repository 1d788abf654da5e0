/*
 * Turns the first window-scene entry of a property list into a configuration value. The file is
 * parsed into a libplist tree, nested dictionaries are followed key by key, and the strings are
 * copied out before the tree is freed on return. Steps that fail inside the tree give null or an
 * empty optional; the public function decides which of them are errors.
 */
#include "platform/ui/scene_manifest.h"

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
namespace {

using PlistPointer = std::unique_ptr<void, decltype(&plist_free)>;

PlistPointer parse(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) throw SceneManifestError(file.string() + ": cannot be read");
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
  // A failed parse is recognised by `root` still being null, which is why it starts out null.
  if (root == nullptr) throw SceneManifestError(file.string() + ": not a property list");
  return PlistPointer(root, &plist_free);
}

// Accepts a null node so that calls can be nested: if the outermost key is absent, the remaining
// lookups just pass the null on. The node returned still belongs to the tree.
plist_t dictionaryItem(plist_t node, const char* key) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(node, key);
}

std::optional<std::string> stringItem(plist_t dictionary, const char* key) {
  const plist_t item = dictionaryItem(dictionary, key);
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(item, &length);
  return std::string(text, length);
}

}  // namespace

UISceneConfiguration readWindowSceneConfiguration(const std::filesystem::path& infoPlist) {
  const PlistPointer root = parse(infoPlist);
  const plist_t configurations =
      dictionaryItem(dictionaryItem(dictionaryItem(root.get(), "UIApplicationSceneManifest"),
                                    "UISceneConfigurations"),
                     UIWindowSceneSessionRoleApplication);
  // One check covers a missing key at any of the three levels; an empty array is refused too,
  // because entry 0 is read next.
  if (configurations == nullptr || plist_get_node_type(configurations) != PLIST_ARRAY ||
      plist_array_get_size(configurations) == 0) {
    throw SceneManifestError(infoPlist.string() + ": no window scene configuration");
  }
  const plist_t first = plist_array_get_item(configurations, 0);
  UISceneConfiguration configuration{stringItem(first, "UISceneConfigurationName"),
                                     UIWindowSceneSessionRoleApplication,
                                     stringItem(first, "UISceneDelegateClassName")};
  if (!configuration.delegateClassName) {
    throw SceneManifestError(infoPlist.string() +
                             ": the window scene configuration names no UISceneDelegateClassName");
  }
  return configuration;
}

}  // namespace platform::ui
