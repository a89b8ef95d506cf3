// The game's one full-screen window: GLUT's game mode or, where the server cannot switch to the
// requested video mode, a stand-in window over the whole screen; its keyboard focus; and giving
// the desktop its video mode and focus back at shut-down.
#pragma once

// Opens the full-screen window with gameModeString; afterwards a GL context is current.
void OpenFullScreenWindow();
// Called every frame: gives a stand-in window the keyboard focus once it is viewable, where no
// window manager does it. Returns at once when there is nothing (more) to do.
void KeepKeyboardFocus();
// Leaves game mode, so that the X server is back in the desktop's video mode. Safe to call at
// any time, also before GLUT is initialised and more than once.
void LeaveFullScreen();
// Hands the keyboard focus back to the pointer root when this game holds it (no window manager),
// so that the next program's window gets keys once ours is gone. Safe before GLUT is initialised.
void ReturnKeyboardFocus();
// ReturnKeyboardFocus, then closes GLUT: window, GL context and display connection, while the
// libraries behind them are intact. Safe before GLUT is initialised. GL is unusable afterwards.
void CloseFullScreenWindow();
