// The unit quad that the scenery planes (clouds, lightning, interference, guide panel) are
// drawn from.
#pragma once

// The unit quad with normal (0, 1, 0): x 0..1 and z -1..0 at y = 1; callers scale y to 0.
void DrawSceneryQuad();
