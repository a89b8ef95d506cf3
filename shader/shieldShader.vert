// Shield glow, vertex stage: eye-space normal and view vector of the sphere.
#version 120

varying vec3 normal;
varying vec3 toEye;

void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    normal = gl_NormalMatrix * gl_Normal;
    toEye = -eye.xyz;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ProjectionMatrix * eye;
}
