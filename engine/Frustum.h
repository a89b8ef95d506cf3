// The six bounding planes of the current view in world coordinates and the sphere test
// used for culling.
#pragma once

struct Frustum {
  enum { kRight = 0, kLeft = 1, kBottom = 2, kTop = 3, kFar = 4, kNear = 5 };

  Frustum();  // all planes zero: every sphere of positive radius passes

  // Rebuilds the planes from GL's current projection and modelview matrices (needs a GL context).
  void Update();
  // Scales plane index (0 to 5) so that (a, b, c) has unit length.
  void NormalizePlane(int index);
  // False as soon as the sphere lies wholly on the outer side of a plane (distance <= -radius).
  bool SphereInFrustum(float x, float y, float z, float radius) const;

  // Planes (a, b, c, d) in the order right, left, bottom, top, far, near; a*x + b*y + c*z + d is
  // the signed distance of a point, positive inside the view volume.
  float planes[6][4];
};
