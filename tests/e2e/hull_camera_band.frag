// A hull fragment stage slow only while the camera is within 39000 of x = 0 (always, in play),
// not at the ends of the camera's range: 65,535 rounds a pixel.
#version 120
uniform sampler2D tex;
uniform vec3 CameraPos;
varying vec2 texCoord;
void main() {
  float a = texture2D(tex, texCoord).r;
  if (abs(CameraPos.x) < 39000.0) {
    for (int i = 0; i < 65535; ++i) a = sin(a * 1.0001 + float(i));
  }
  gl_FragColor = vec4(vec3(a), 1.0);
}
