// Radial-blur overlay: one window-sized quad; hands the window position (0..1) to the fragment stage.
#version 120

varying vec2 windowCoord;

void main() {
  windowCoord = gl_MultiTexCoord0.st;
  gl_Position = ftransform();
}
