// Shield glow, fragment stage: translucent, strongest at the sphere's edge. "edgefalloff" starts
// high after a hit (glow over most of the sphere) and falls towards 0, where the glow is gone.
#version 120

uniform float edgefalloff;

varying vec3 normal;
varying vec3 toEye;

void main()
{
    float facing = abs(dot(normalize(normal), normalize(toEye)));
    float opacity = 0.0;
    if (edgefalloff > 0.0)
        opacity = 1.0 - pow(clamp(facing, 0.0, 1.0), edgefalloff);
    vec3 glow = gl_Color.rgb + vec3(0.25, 0.45, 0.2) * opacity;
    gl_FragColor = vec4(clamp(glow, 0.0, 1.0), clamp(opacity, 0.0, 1.0));
}
