// The reshape callback: window size globals and the 45-degree perspective, never dividing by 0.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>

#include "shell/Startup.h"
#include "support/GlContext.h"

namespace {

// Calls Reshape with three sizes and reads the outcome back from the window globals and from
// OpenGL's matrix mode, viewport and projection matrix. A height of 0 must be stored as 1, which
// keeps the aspect ratio finite.
TEST(Reshape, KeepsTheProjectionInStepWithTheWindow) {
  REQUIRE_GL();
  const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);  // 45 degrees vertical field of view
  struct Case {
    int width, height;
    int storedHeight;
  };
  for (Case c : {Case{1280, 720, 720}, Case{300, 0, 1}, Case{256, 256, 256}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Reshape(c.width, c.height);
    EXPECT_EQ(windowWidth, c.width);
    EXPECT_EQ(windowHeight, c.storedHeight);
    GLint mode = 0, viewport[4];
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.storedHeight);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[5], f, 1e-4);
    EXPECT_NEAR(m[0], f * c.storedHeight / c.width, 1e-4);
    // Solves gluPerspective's two depth terms for the planes. m[10] + 1 is only about -3e-6, so
    // float rounding shifts the far plane noticeably, hence its wide tolerance.
    const double nearPlane = m[14] / (m[10] - 1.0), farPlane = m[14] / (m[10] + 1.0);
    EXPECT_NEAR(nearPlane, 0.1, 1e-3);
    EXPECT_NEAR(farPlane, 70000.0, 500.0);
  }
  windowWidth = windowHeight = 0;
}

}  // namespace
