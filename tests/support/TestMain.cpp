// Entry point of the unit-test executables: the game's helper processes (model import, shader
// vetting) and the tests' own misbehaving helpers are this executable started again, so their
// roles are run before any test.
#include <gtest/gtest.h>

#include <vector>

#include "untrusted/HelperRoles.h"
#include "support/TestRoles.h"

int main(int argc, char** argv) {
  std::vector<ChildRoleEntry> roles(kGameChildRoles, kGameChildRoles + kGameChildRoleCount);
  roles.insert(roles.end(), kTestChildRoles, kTestChildRoles + kTestChildRoleCount);
  RunChildRoleIfAsked(argc, argv, roles.data(), roles.size());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
