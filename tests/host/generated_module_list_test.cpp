/*
 * Checks that the module list holds exactly one registration, with its create member set.
 */
#include "platform/runtime/factory/generated_module_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::runtime::GeneratedModuleList;

TEST(GeneratedModuleListTest, NamesTheSocketModule) {
  std::vector<std::string> names;
  for (const auto& registration : GeneratedModuleList::modules()) {
    names.push_back(registration.className);
    EXPECT_TRUE(registration.create) << registration.className;
  }
  // Comparing whole vectors also fails on an extra or repeated entry.
  EXPECT_EQ(names, (std::vector<std::string>{"QuorvaneSocketModule"}));
}

}  // namespace
