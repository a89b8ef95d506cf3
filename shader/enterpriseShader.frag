// Ship hull, fragment stage: the textured hull, lit by light 0 and the front material,
// mixed with the cube-map reflection ("mixRatio" is the share of the lit hull).
#version 120

uniform sampler2D tex;
uniform samplerCube EnvMap;
uniform vec3 LightPos;
uniform vec3 BaseColor;
uniform float mixRatio;
uniform vec3 CameraPos;

varying vec2 texCoord;
varying vec3 eyePosition;

void main()
{
    // The meshes come without a normal array, so each facet's normal comes from the
    // screen-space derivatives of its eye-space position.
    vec3 normal = normalize(cross(dFdx(eyePosition), dFdy(eyePosition)));
    vec3 toEye = normalize(-eyePosition);
    if (dot(normal, toEye) < 0.0)
        normal = -normal;

    // "LightPos" is the direction towards the light as seen from the viewer (w = 0 light).
    vec3 lightDir = normalize(LightPos);
    float diffuse = max(dot(normal, lightDir), 0.0);
    vec3 halfway = normalize(lightDir + toEye);
    float specular = diffuse > 0.0
        ? pow(max(dot(normal, halfway), 0.0), max(gl_FrontMaterial.shininess, 1.0)) : 0.0;

    vec4 hull = texture2D(tex, texCoord);
    // A faint tint of the base colour keeps an untextured hull from going black.
    vec3 surface = hull.rgb + BaseColor * 0.15;
    vec3 ambient = (gl_LightModel.ambient.rgb + gl_FrontMaterial.ambient.rgb * 0.5) * surface;
    // Light 0's colour tints the highlights only, so the hull keeps its own colours.
    vec3 lit = ambient + surface * diffuse * 0.8
             + gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * specular * 0.6
             + gl_FrontMaterial.emission.rgb;

    vec3 reflected = reflect(-toEye, normal);
    // A slow shimmer over the hull as the ship travels.
    float shimmer = 0.9 + 0.1 * sin(dot(CameraPos, vec3(0.001, 0.001, 0.002)));
    vec3 environment = textureCube(EnvMap, reflected).rgb * shimmer;

    gl_FragColor = vec4(mix(environment, clamp(lit, 0.0, 1.0), mixRatio), 1.0);
}
