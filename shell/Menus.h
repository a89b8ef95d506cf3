// The menu and end screens: the main menu with its four buttons, the pause menu and the
// destroyed and finished screens, all drawn from images.
#pragma once

extern int screenTextures[5];  // pause entries 0-2, destroyed, finished
extern int mainMenuTexture;
extern int buttonEnabledTextures[4];   // highlighted images: play, options, help, exit
extern int buttonDisabledTextures[4];  // plain images

// Loads the fourteen menu images (-1 in a slot whose image failed).
void LoadMenuTextures();
// Draws screen image index (0 to 4) over the back buffer and swaps.
void DrawScreen(int index);
// Clears, draws the main menu with the buttons as buttonHighlighted says, and swaps.
void DrawMainMenu();
// DrawMainMenu without the swap: the picture waits in the back buffer.
void DrawMainMenuPicture();
// The texture drawn for main-menu button i (0 to 3) under the current buttonHighlighted.
int MainMenuButtonTexture(int i);
