// Planet sphere: the day texture lit by the light, the night lights on the dark side, and a
// cloud layer over both that drifts slowly around the planet.
#version 120

uniform sampler2D EarthDay;         // unit 0: day surface (or the alien planet's surface)
uniform sampler2D EarthNight;       // unit 1: city lights
uniform sampler2D EarthCloudGloss;  // unit 2: cloud cover in the red channel
uniform int TIME_FROM_INIT;         // milliseconds since start-up

varying vec2 surfaceCoord;
varying vec3 normalEye;
varying vec3 lightDir;

void main() {
  // Wrap the clock every hour so the float keeps its precision.
  int ms = TIME_FROM_INIT - (TIME_FROM_INIT / 3600000) * 3600000;
  float seconds = float(ms) * 0.001;

  vec3 normal = normalize(normalEye);
  float lambert = dot(normal, lightDir);
  float lit = max(lambert, 0.0);
  // 0 on the night side, 1 on the day side, with a soft band at the terminator.
  float daylight = smoothstep(-0.15, 0.2, lambert);

  vec3 dayColour = texture2D(EarthDay, surfaceCoord).rgb * (0.06 + 0.94 * lit);
  vec3 nightColour = texture2D(EarthNight, surfaceCoord).rgb;
  vec3 ground = mix(nightColour, dayColour, daylight);

  // One turn of the cloud layer takes about ten minutes.
  vec2 cloudCoord = vec2(surfaceCoord.s + seconds * 0.0017, surfaceCoord.t);
  float cover = texture2D(EarthCloudGloss, cloudCoord).r;
  vec3 cloudColour = vec3(0.04 + 0.96 * lit);
  gl_FragColor = vec4(mix(ground, cloudColour, cover * 0.85), 1.0);
}
