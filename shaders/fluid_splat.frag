// A soft Gaussian splat of force or dye, added into a field by additive blending.
in vec2 vUv;
out vec4 fragColor;

layout(location = 0) uniform vec2 uPoint;   // texture coordinates
layout(location = 1) uniform vec3 uValue;
layout(location = 2) uniform float uRadius;
layout(location = 3) uniform float uAspect;  // field width / height

void main() {
    vec2 d = vUv - uPoint;
    d.x *= uAspect;
    fragColor = vec4(uValue * exp(-dot(d, d) / uRadius), 0.0);
}
