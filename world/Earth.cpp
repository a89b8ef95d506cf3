// The distant planet: shader program, textures and the sphere's display list, and the
// per-draw spin and placement for the two phases of the game.
#include "world/Earth.h"

#include <cmath>

#include "engine/ShaderRegistry.h"
#include "engine/TextureManager.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "world/ShaderFiles.h"

namespace {

// Registry and uniform keys are looked up by address: always these constants.
const char kEarthShader[] = "EARTHSHADER";
const char kDayUniform[] = "EarthDay";
const char kNightUniform[] = "EarthNight";
const char kCloudUniform[] = "EarthCloudGloss";
const char kLightUniform[] = "LightPos";
const char kTimeUniform[] = "TIME_FROM_INIT";

const double kDegToRad = 0.01745329252;
const double kRadToDeg = 57.2957795129;
const double kHalfPi = 1.570796326795;

struct SpherePoint {
  double x, y, z;  // position
  double s, t;     // texture coordinate
};

// Point and texture coordinate at longitude lambda and latitude phi (radians).
SpherePoint At(double lambda, double phi) {
  const double r = Earth::kRadius;
  SpherePoint p;
  p.x = r * std::cos(lambda) * std::cos(phi);
  p.y = r * std::sin(phi);
  p.z = r * std::sin(lambda) * std::cos(phi);
  p.s = (180.0 - lambda * kRadToDeg) / 360.0;
  p.t = ((phi + kHalfPi) * kRadToDeg) / 180.0;
  return p;
}

// Normal of the triangle (a, u, v): (u - a) x (v - a), normalised.
// The corners on a pole are not one point: kHalfPi and kDegToRad are rounded, so cos(+-90 deg)
// comes out near 1e-11 rather than 0 and every triangle keeps some area. The thinnest ones, on
// the north pole, have a cross product of about 6e-7 at kRadius 4000 (4e-14 at radius 1), far
// from 0, so no length is ever zero; their normals are merely imprecise.
void EmitNormal(const SpherePoint& a, const SpherePoint& u, const SpherePoint& v) {
  const double ux = u.x - a.x, uy = u.y - a.y, uz = u.z - a.z;
  const double vx = v.x - a.x, vy = v.y - a.y, vz = v.z - a.z;
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  glNormal3d(nx / length, ny / length, nz / length);
}

void EmitVertex(const SpherePoint& p) {
  glTexCoord2d(p.s, p.t);
  glVertex3d(p.x, p.y, p.z);
}

// 72 x 36 steps of 5 degrees, two triangles each. The second triangle's normal is the
// negated face normal (it points into the sphere); the earth shader derives its normal from
// the position instead, so the lighting does not alternate.
void CompileSphere() {
  glNewList(Earth::kSphereList, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 72; ++i) {
    for (int j = 0; j < 36; ++j) {
      const double lambda0 = 5.0 * i * kDegToRad;
      const double lambda1 = 5.0 * (i + 1) * kDegToRad;
      const double phi0 = (5.0 * j - 90.0) * kDegToRad;
      const double phi1 = (5.0 * (j + 1) - 90.0) * kDegToRad;
      const SpherePoint a = At(lambda0, phi0);
      const SpherePoint b = At(lambda0, phi1);
      const SpherePoint c = At(lambda1, phi1);
      const SpherePoint d = At(lambda1, phi0);

      EmitNormal(a, b, c);
      EmitVertex(a);
      EmitVertex(b);
      EmitVertex(c);

      EmitNormal(a, d, c);
      EmitVertex(a);
      EmitVertex(c);
      EmitVertex(d);
    }
  }
  glEnd();
  glEndList();
}

}  // namespace

Earth::Earth()
    : earthDayTexture(0),
      earthNightTexture(0),
      earthCloudTexture(0),
      planetTexture(0),
      planetCloudTexture(0) {
  lightPosition[0] = 0.8f;
  lightPosition[1] = 0.8f;
  lightPosition[2] = 4.0f;
}

void Earth::Init() {
  boundCenter = Vector3(0.0f, 0.0f, 0.0f);
  boundRadius = 400000.0f;

  MakeShaderProgram(kEarthShader, kEarthShaderFiles,
                    {kDayUniform, kNightUniform, kCloudUniform, kLightUniform, kTimeUniform},
                    &vertexShader, &fragmentShader);

  TextureManager* textures = TextureManager::Instance();
  glEnable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  earthDayTexture = static_cast<GLuint>(textures->LoadTexture("./textures/earth-day.jpg", -1));
  glActiveTexture(GL_TEXTURE1);
  earthNightTexture = static_cast<GLuint>(textures->LoadTexture("./textures/earth-night.jpg", -1));
  glActiveTexture(GL_TEXTURE2);
  earthCloudTexture = static_cast<GLuint>(textures->LoadTexture("./textures/earth-cloud.jpg", -1));
  glActiveTexture(GL_TEXTURE3);
  planetTexture = static_cast<GLuint>(textures->LoadTexture("./textures/planet.jpg", -1));
  glActiveTexture(GL_TEXTURE4);
  planetCloudTexture =
      static_cast<GLuint>(textures->LoadTexture("./textures/planet-cloud.jpg", -1));
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_2D);

  Translate(0.0f, 0.0f, -40000.0f);

  CompileSphere();
}

void Earth::Draw() {
  WorldObject::Draw();

  glPushMatrix();
  if (showdown) {
    glLoadMatrixf(viewMatrix);
    glTranslatef(-5000.0f, 0.0f, -30000.0f);
  } else {
    glTranslatef(-10000.0f, 0.0f, -30000.0f);
  }
  glMultMatrixf(orientation);
  Rotate(kSpinPerDraw, 0.0f, 1.0f, 0.0f);  // seen from the next draw on

  glEnable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, showdown ? earthCloudTexture : planetCloudTexture);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, earthNightTexture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, showdown ? earthDayTexture : planetTexture);

  ShaderProgram* program = UseShaderProgram(kEarthShader);
  if (program != nullptr) {
    glUniform1i(ShaderUniform(program, kDayUniform), 0);
    glUniform1i(ShaderUniform(program, kNightUniform), 1);
    glUniform1i(ShaderUniform(program, kCloudUniform), 2);
    glUniform3fv(ShaderUniform(program, kLightUniform), 1, lightPosition);
    glUniform1i(ShaderUniform(program, kTimeUniform), ClockMs());
  }
  glCallList(kSphereList);

  EndShaderProgram();
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}
