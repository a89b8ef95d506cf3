// Entry point of the unit-test executables: the game's helper processes (model import, shader
// vetting) are this executable started again, so their roles are run before any test.
#include <gtest/gtest.h>

#include "engine/Sandbox.h"

int main(int argc, char** argv) {
  RunChildRoleIfAsked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
