/*
 * Checks the registry that maps class names to factories: which name a class gets, what
 * createInstance() makes from it, and which registrations are refused. The registrations at
 * namespace scope are shared by the tests.
 */
#include "platform/ui/object_runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ui_tests {

using platform::ui::ClassRegistration;
using platform::ui::createInstance;
using platform::ui::NSStringFromClass;
using platform::ui::Object;

// These classes live in a named namespace, because the tests spell out the qualified name.
class ByTypeName : public Object {};
class ByPlainName : public Object {};
class NeverRegistered : public Object {};

// Constructing these objects registers the classes, before a test asks for them.
const ClassRegistration<ByTypeName> byTypeName;
const ClassRegistration<ByPlainName> byPlainName("PlainName");

TEST(ObjectRuntimeTest, AClassRegisteredWithoutANameIsNamedByItsQualifiedTypeName) {
  EXPECT_EQ(NSStringFromClass<ByTypeName>(), "ui_tests::ByTypeName");
  EXPECT_NE(std::dynamic_pointer_cast<ByTypeName>(createInstance("ui_tests::ByTypeName")), nullptr);
}

TEST(ObjectRuntimeTest, AClassRegisteredUnderAPlainNameIsKnownByThatNameOnly) {
  EXPECT_EQ(NSStringFromClass<ByPlainName>(), "PlainName");
  EXPECT_NE(std::dynamic_pointer_cast<ByPlainName>(createInstance("PlainName")), nullptr);
  EXPECT_EQ(createInstance("ui_tests::ByPlainName"), nullptr);
}

TEST(ObjectRuntimeTest, AnUnregisteredClassHasItsTypeNameButCannotBeCreated) {
  EXPECT_EQ(NSStringFromClass<NeverRegistered>(), "ui_tests::NeverRegistered");
  EXPECT_EQ(createInstance("ui_tests::NeverRegistered"), nullptr);
  EXPECT_EQ(createInstance(""), nullptr);
}

TEST(ObjectRuntimeTest, EveryCreationMakesANewInstance) {
  const auto first = createInstance("PlainName");
  const auto second = createInstance("PlainName");
  ASSERT_NE(first, nullptr);
  // Both instances are still held here, so equal pointers could not come from a reused address.
  EXPECT_NE(first, second);
}

TEST(ObjectRuntimeTest, ANameOrATypeCannotBeRegisteredTwice) {
  // A type not registered before, so that only the name clashes in the first attempt; the second
  // pairs a known type with a new name.
  struct Other : Object {};
  const auto create = [] { return std::make_shared<Object>(); };
  EXPECT_THROW(platform::ui::registerClass(typeid(Other), "PlainName", create), std::logic_error);
  EXPECT_THROW(platform::ui::registerClass(typeid(ByPlainName), "AnotherName", create),
               std::logic_error);
  // The refused attempt must leave no entry behind under its new name.
  EXPECT_EQ(createInstance("AnotherName"), nullptr);
}

}  // namespace ui_tests
