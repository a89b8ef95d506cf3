// The test harness itself: a GL context can be opened on the test display.
#include <gtest/gtest.h>
#include <GL/glew.h>
#include "support/GlContext.h"

TEST(Harness, OpensGlContext) {
  REQUIRE_GL();
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
}
