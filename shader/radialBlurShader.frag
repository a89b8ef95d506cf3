// Radial-blur overlay: adds every zoom layer of the blur texture in one pass. Each layer is rounded
// to 8 bits as a blended quad of its own would be (source and alpha to 0..255, their product
// rounded), so the sum matches the layer-by-layer blend into an 8-bit window.
#version 120

uniform sampler2D BlurSource;
uniform int LAYERS;          // 0 to 32
uniform float INSETS[32];    // texture-coordinate margin of each layer
uniform float ALPHAS[32];    // blend alpha of each layer

varying vec2 windowCoord;

// round(a * b / 255) of two 0..255 values, as an 8-bit blend multiplies.
float MulNorm8(float a, float b) { return floor(a * b / 255.0 + 0.5); }

void main() {
  float colour = 0.0;
  float alpha = 0.0;
  for (int k = 0; k < 32; ++k) {
    if (k >= LAYERS) break;
    float inset = INSETS[k];
    vec2 coord = vec2(inset) + windowCoord * (1.0 - 2.0 * inset);
    float source = floor(clamp(texture2D(BlurSource, coord).r, 0.0, 1.0) * 255.0 + 0.5);
    float a = floor(clamp(ALPHAS[k], 0.0, 1.0) * 255.0 + 0.5);
    colour += MulNorm8(source, a);
    alpha += MulNorm8(a, a);
  }
  gl_FragColor = vec4(vec3(colour), alpha) / 255.0;
}
