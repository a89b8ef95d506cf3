// The frame loop (GLUT idle and display callback) and the game-state flags, menu selections,
// key-held flags and render toggles that the keys and the frame loop share.
#pragma once

// Game states.
extern bool mainMenuShown;
extern bool pauseMenuShown;
extern bool playing;
extern bool destroyedScreenShown;
extern bool finishedScreenShown;
extern int pauseSelection;         // 0 resume, 1 no action, 2 exit
extern int mainSelection;          // 0 play, 1 options, 2 help, 3 exit
extern bool buttonHighlighted[4];  // exactly the one at mainSelection is true

// Steering keys held down; read by the player's ship every frame.
extern bool keyHeldW;
extern bool keyHeldA;
extern bool keyHeldS;
extern bool keyHeldD;
extern bool keyHeldUp;
extern bool keyHeldDown;

// Render toggles and settings.
extern bool showFps;               // F2
extern bool wireframe;             // F3
extern bool vboToggle;             // F6
extern bool cullingToggle;         // F8
extern bool environmentMapToggle;  // F10
extern bool radialBlurToggle;      // F11
extern int radialBlurSetting;      // '+' / '-', 0 to 21

// GLUT idle and display callback: runs the timer, then a menu, a screen or one game frame.
void DrawFrame();

// For tests: puts every flag, selection, key-held flag and toggle above back to the value it had
// when the program started.
void ResetFrameLoopState();
