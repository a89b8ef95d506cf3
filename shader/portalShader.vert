// Portal quad: hands the texture coordinate and a soft light term to the fragment stage.
#version 120

uniform vec3 LightPos;

varying vec2 portalCoord;
varying float lightTerm;

void main() {
  portalCoord = gl_MultiTexCoord0.st;
  vec3 normal = normalize(gl_NormalMatrix * gl_Normal);
  lightTerm = 0.8 + 0.2 * max(dot(normal, normalize(LightPos)), 0.0);
  gl_FrontColor = gl_Color;
  gl_Position = ftransform();
}
