/*
 * Keeps one process-wide table of classes that can be created from a name. Registration fills two
 * maps together, name to factory and type to name, so that creating an object and asking for a
 * class's name each search by their own key. One mutex guards both maps, and a lookup that finds
 * nothing gives an answer instead of an error.
 */
#include "platform/ui/object_runtime.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <utility>

namespace platform::ui {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, ClassFactory> factories;
  std::map<std::type_index, std::string> names;
};

// Function-local, so that registrations made while other translation units
// are being initialised find it constructed.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::string demangledTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return type.name();
  std::string name(demangled);
  // The demangler allocates its result with malloc, so it is copied into a string and released
  // with free.
  std::free(demangled);
  return name;
}

void registerClass(const std::type_info& type, std::string name, ClassFactory create) {
  Registry& classes = registry();
  const std::lock_guard lock(classes.mutex);
  if (classes.factories.contains(name)) {
    throw std::logic_error("object runtime: class name \"" + name + "\" is registered twice");
  }
  if (classes.names.contains(type)) {
    throw std::logic_error("object runtime: " + demangledTypeName(type) + " is registered twice");
  }
  // Both checks come before either insertion, so a refused registration changes neither map. The
  // name is copied here because the next line moves it away.
  classes.names.emplace(type, name);
  classes.factories.emplace(std::move(name), std::move(create));
}

std::string NSStringFromClass(const std::type_info& type) {
  Registry& classes = registry();
  const std::lock_guard lock(classes.mutex);
  const auto found = classes.names.find(type);
  return found != classes.names.end() ? found->second : demangledTypeName(type);
}

std::shared_ptr<Object> createInstance(const std::string& className) {
  ClassFactory create;
  {
    Registry& classes = registry();
    const std::lock_guard lock(classes.mutex);
    const auto found = classes.factories.find(className);
    if (found == classes.factories.end()) return nullptr;
    create = found->second;
  }
  // Outside the lock: a constructor may itself ask the runtime for a name.
  return create();
}

}  // namespace platform::ui
