// Planet sphere: hands the surface coordinate, the eye-space normal and the light direction to
// the fragment stage. The sphere is centred on its own origin, so the normal is taken from the
// vertex position rather than from the per-triangle normals of the display list.
#version 120

uniform vec3 LightPos;  // light direction in eye coordinates (need not be unit length)

varying vec2 surfaceCoord;
varying vec3 normalEye;
varying vec3 lightDir;

void main() {
  surfaceCoord = gl_MultiTexCoord0.st;
  normalEye = normalize(gl_NormalMatrix * gl_Vertex.xyz);
  lightDir = normalize(LightPos);
  gl_Position = ftransform();
}
