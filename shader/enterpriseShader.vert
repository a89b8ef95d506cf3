// Ship hull, vertex stage: texture coordinates and the eye-space position for lighting and reflection.
#version 120

varying vec2 texCoord;
varying vec3 eyePosition;

void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    eyePosition = eye.xyz;
    texCoord = gl_MultiTexCoord0.st;
    gl_Position = gl_ProjectionMatrix * eye;
}
