#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace platform::ui {

// The root of every class that the object runtime can create by name.
class Object {
 public:
  virtual ~Object() = default;
};

using ClassFactory = std::function<std::shared_ptr<Object>()>;

// The readable name of a C++ type, namespaces included ("host::AppDelegate").
std::string demangledTypeName(const std::type_info& type);

// Makes a class known to the object runtime under `name`. A name or a type
// that is already registered is a programming error (std::logic_error).
void registerClass(const std::type_info& type, std::string name, ClassFactory create);

// The name under which the class is registered; a class that is not
// registered answers its demangled type name.
std::string NSStringFromClass(const std::type_info& type);

template <class T>
std::string NSStringFromClass() {
  return NSStringFromClass(typeid(T));
}

// A new instance, made by plain creation, of the class registered under
// `className`; null when no class has that name.
std::shared_ptr<Object> createInstance(const std::string& className);

// Registers T when constructed; a class's source file holds one at namespace
// scope, so that the class is known before main runs. Without a name, the
// class is registered under its demangled type name.
template <class T>
class ClassRegistration {
 public:
  ClassRegistration() : ClassRegistration(demangledTypeName(typeid(T))) {}
  explicit ClassRegistration(std::string name) {
    registerClass(typeid(T), std::move(name),
                  [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
  }
};

}  // namespace platform::ui
