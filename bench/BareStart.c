// The floor of the game's start-up: a bare freeglut program that does what the game must do before
// its first menu frame can show (window, game mode from ./settings.ini, one cleared frame, swap)
// and nothing else. scripts/startup-floor.sh times it with the same swap shim as the game.
#include <GL/freeglut.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char mode[256] = "";
  FILE* settings = fopen("settings.ini", "r");
  if (settings != NULL) {
    if (fgets(mode, sizeof mode, settings) == NULL) mode[0] = '\0';
    fclose(settings);
    mode[strcspn(mode, "\r\n")] = '\0';
  }
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowPosition(100, 100);
  glutInitWindowSize(320, 320);
  glutGameModeString(mode);
  if (glutEnterGameMode() == 0) {
    fprintf(stderr, "bare start: game mode \"%s\" unavailable\n", mode);
    return 1;
  }
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
  glutLeaveGameMode();
  return 0;
}
