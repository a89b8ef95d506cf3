// Portal quad: the live view through the portal, rippled by waves that move over time and
// fading towards the rim; the vertex colour's alpha keeps the portal translucent.
#version 120

uniform sampler2D tex;
uniform int TIME_FROM_INIT;  // milliseconds

varying vec2 portalCoord;
varying float lightTerm;

void main() {
  // Wrap the clock every 10 minutes so the float keeps its precision.
  int ms = TIME_FROM_INIT - (TIME_FROM_INIT / 600000) * 600000;
  float t = float(ms) * 0.001;

  vec2 fromCentre = portalCoord - vec2(0.5);
  float radius = length(fromCentre);
  vec2 ripple = 0.010 * vec2(sin(portalCoord.y * 23.0 + t * 2.7), cos(portalCoord.x * 19.0 + t * 2.1));
  vec2 swirl = fromCentre * 0.04 * sin(radius * 36.0 - t * 4.0);
  vec4 view = texture2D(tex, clamp(portalCoord + ripple + swirl, 0.0, 1.0));

  float shimmer = 0.9 + 0.1 * sin(radius * 50.0 - t * 6.0);
  float rim = 1.0 - smoothstep(0.42, 0.5, max(abs(fromCentre.x), abs(fromCentre.y)));
  vec3 glow = vec3(0.35, 0.55, 1.0) * (1.0 - rim);
  gl_FragColor = vec4(view.rgb * lightTerm * shimmer + glow, gl_Color.a * (0.6 + 0.4 * rim));
}
