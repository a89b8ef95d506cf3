// The four GLUT keyboard callbacks: game states, menu selection, steering keys, render toggles.
#pragma once

void Keyboard(unsigned char key, int x, int y);
void KeyboardUp(unsigned char key, int x, int y);
void SpecialKeys(int key, int x, int y);
void SpecialKeysUp(int key, int x, int y);
