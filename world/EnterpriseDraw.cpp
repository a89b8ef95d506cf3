// Drawing of the player's ship: the plain, environment-mapped and portal draws in camera space,
// the translucent shield sphere, and the two shader programs the ship builds at start-up.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "engine/Camera.h"
#include "engine/Model.h"
#include "engine/ShaderRegistry.h"
#include "world/Enterprise.h"
#include "world/ShaderFiles.h"

namespace {

// Program and uniform names: the registry and the uniform maps compare keys by address, so
// the builders and the draws share these constants.
const char kHullShader[] = "ENTERPRISE_SHADER";
const char kShieldShader[] = "SHIELDSHADER";
const char kUniformTex[] = "tex";
const char kUniformEnvMap[] = "EnvMap";
const char kUniformLightPos[] = "LightPos";
const char kUniformBaseColor[] = "BaseColor";
const char kUniformMixRatio[] = "mixRatio";
const char kUniformCameraPos[] = "CameraPos";
const char kUniformEdgeFalloff[] = "edgefalloff";

// The share of the lit hull in the hull/reflection mix.
const float kMixRatio = 0.8f;

}  // namespace

void Enterprise::BuildHullShader() {
  MakeShaderProgram(kHullShader, kHullShaderFiles,
                    {kUniformTex, kUniformEnvMap, kUniformLightPos, kUniformBaseColor,
                     kUniformMixRatio, kUniformCameraPos},
                    &vertexShader, &fragmentShader);
}

void Enterprise::BuildShieldShader() {
  MakeShaderProgram(kShieldShader, kShieldShaderFiles,
                    {kUniformEdgeFalloff}, &vertexShader, &fragmentShader);
}

void Enterprise::Draw() {
  WorldObject::Draw();
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(position.x, position.y, position.z);
  glMultMatrixf(orientation);
  Bank();
  glEnable(GL_TEXTURE_2D);
  DrawModelMeshes(model, useVBO);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  if (shieldVisible) DrawShield();
}

void Enterprise::DrawWithEnvironmentMap(GLuint cubeMap) {
  WorldObject::DrawWithEnvironmentMap(cubeMap);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(position.x, position.y, position.z);
  glMultMatrixf(orientation);
  Bank();

  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_R);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);

  glMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, materialDiffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
  glMaterialf(GL_FRONT, GL_SHININESS, materialShininess);
  glMaterialfv(GL_FRONT, GL_EMISSION, materialEmission);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightColor);
  glLightfv(GL_LIGHT0, GL_SPECULAR, lightColor);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, lightModelAmbient);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);

  ShaderProgram* program = UseShaderProgram(kHullShader);
  if (program != nullptr) {
    glUniform1i(ShaderUniform(program, kUniformTex), 0);
    glUniform1i(ShaderUniform(program, kUniformEnvMap), 1);
    glUniform3fv(ShaderUniform(program, kUniformLightPos), 1, lightPosition);
    glUniform3fv(ShaderUniform(program, kUniformBaseColor), 1, baseColor);
    glUniform1f(ShaderUniform(program, kUniformMixRatio), kMixRatio);
    glUniform3fv(ShaderUniform(program, kUniformCameraPos), 1, cameraPosition);
  }

  DrawModelMeshes(model, useVBO);

  EndShaderProgram();
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
  glPopMatrix();
  if (shieldVisible) DrawShield();
}

void Enterprise::DrawForPortal() {
  // The portal pass's view stays in force: the ship stands at the camera's world position,
  // shifted along the world axes, and is not turned by the camera.
  WorldObject::Draw();
  glPushMatrix();
  glTranslatef(cameraPosition[0], cameraPosition[1], cameraPosition[2]);
  glTranslatef(position.x, position.y, position.z);
  glMultMatrixf(orientation);
  Bank();
  glEnable(GL_TEXTURE_2D);
  DrawModelMeshes(model, useVBO);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  if (shieldVisible) DrawShield();
}

void Enterprise::DrawShield() {
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0.0f, -20.0f, -200.0f);
  float rotation[16];
  for (int i = 0; i < 16; ++i) rotation[i] = camera.rotationMatrix[i];
  glMultMatrixf(rotation);
  glMultMatrixf(orientation);

  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquation(GL_FUNC_ADD);
  glColor3f(0.0f, 0.0f, 0.9f);

  ShaderProgram* program = UseShaderProgram(kShieldShader);
  if (program != nullptr) glUniform1f(ShaderUniform(program, kUniformEdgeFalloff), shieldFalloff);
  glutSolidSphere(boundRadius, 16, 16);

  EndShaderProgram();
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glColor3f(1.0f, 1.0f, 1.0f);
  glPopMatrix();

  // The glow fades per shield draw, not per frame.
  if (shieldFalloff >= 0.0f) shieldFalloff = static_cast<float>(shieldFalloff - 0.02);
}
