// The menu and end screens, drawn as textured quads in front of the camera.
#include "shell/Menus.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include "engine/TextureManager.h"
#include "shell/FrameLoop.h"

// Loads the menu pictures and draws them as textured quads at a fixed place before the eye,
// whatever the camera's view is. DrawScreen shows one full picture and swaps the buffers: 0 to 2
// are the pause menu with that entry selected, 3 is the destroyed screen and 4 the finished one.
// The main menu is a background with four buttons on top. LoadMenuTextures must run before either
// is drawn.
int screenTextures[5] = {-1, -1, -1, -1, -1};
int mainMenuTexture = -1;
int buttonEnabledTextures[4] = {-1, -1, -1, -1};
int buttonDisabledTextures[4] = {-1, -1, -1, -1};

void LoadMenuTextures() {
  static const char* const screenFiles[5] = {
      "./textures/menue_1a.jpg", "./textures/menue_1b.jpg", "./textures/menue_1c.jpg",
      "./textures/menue_destroyed.jpg", "./textures/menue_finished.jpg"};
  // Rows follow the values of mainSelection; column 0 is the highlighted picture, column 1 the
  // plain one.
  static const char* const buttonFiles[4][2] = {
      {"./textures/button_spielen_enabled.jpg", "./textures/button_spielen_disabled.jpg"},
      {"./textures/button_optionen_enabled.jpg", "./textures/button_optionen_disabled.jpg"},
      {"./textures/button_hilfe_enabled.jpg", "./textures/button_hilfe_disabled.jpg"},
      {"./textures/button_exit_enabled.jpg", "./textures/button_exit_disabled.jpg"}};

  TextureManager* textures = TextureManager::Instance();
  int loaded[5];
  for (int i = 0; i < 5; ++i) loaded[i] = textures->LoadTexture(screenFiles[i], -1);
  mainMenuTexture = textures->LoadTexture("./textures/mainmenu.jpg", -1);
  for (int i = 0; i < 4; ++i) {
    buttonEnabledTextures[i] = textures->LoadTexture(buttonFiles[i][0], -1);
    buttonDisabledTextures[i] = textures->LoadTexture(buttonFiles[i][1], -1);
  }
  // The screen names are stored only now, so screenTextures keeps its earlier values until every
  // picture has been loaded.
  for (int i = 0; i < 5; ++i) screenTextures[i] = loaded[i];
}

int MainMenuButtonTexture(int i) {
  return buttonHighlighted[i] ? buttonEnabledTextures[i] : buttonDisabledTextures[i];
}

// Corners lower left, lower right, upper right, upper left; the image's top row at the top.
static void TexturedQuad(int texture, float x0, float x1, float y0, float y1, float z) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(x0, y0, z);
  glTexCoord2f(1, 1);
  glVertex3f(x1, y0, z);
  glTexCoord2f(1, 0);
  glVertex3f(x1, y1, z);
  glTexCoord2f(0, 0);
  glVertex3f(x0, y1, z);
  glEnd();
}

// Drawn over whatever the back buffer holds; nothing is cleared.
void DrawScreen(int index) {
  // index must be 0 to 4; it is not checked. The scale shrinks x and y only, so the quad is 0.055
  // by 0.05 at a depth of 0.1.
  glEnable(GL_TEXTURE_2D);
  glPushMatrix();
  glLoadIdentity();
  glScalef(0.25f, 0.25f, 1.0f);
  TexturedQuad(screenTextures[index], -0.11f, 0.11f, -0.1f, 0.1f, -0.1f);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  glFlush();
  glutSwapBuffers();
}

void DrawMainMenu() {
  DrawMainMenuPicture();
  glutSwapBuffers();
}

void DrawMainMenuPicture() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glPushMatrix();
  glLoadIdentity();
  TexturedQuad(mainMenuTexture, -0.145f, 0.145f, -0.11f, 0.11f, -0.3f);
  // Each button is 0.015 high and sits 0.02 below the one before: the first spans 0.035 to 0.05,
  // the last -0.025 to -0.01. At -0.25 they lie in front of the background at -0.3.
  for (int i = 0; i < 4; ++i) {
    TexturedQuad(MainMenuButtonTexture(i), -0.12f, -0.085f, 0.035f - 0.02f * i, 0.05f - 0.02f * i,
                 -0.25f);
  }
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  glFlush();
}
