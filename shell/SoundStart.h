// The sound device opened on a thread of its own while GLUT starts, so that the two overlap.
#pragma once

// Starts SoundManager::Instance() on a second thread. Call once, before glutInit.
void StartSoundDeviceEarly();
// Waits for that thread; after it returns the Sound manager exists (or reported why not), and
// only this thread uses it again. Harmless without StartSoundDeviceEarly.
void FinishSoundDeviceStart();
