// Medusa marine snow: a soft pale dot.
in vec2 vQuad;
in float vLight;
layout(location = 0) out vec4 fragColor;

void main() {
    float d = dot(vQuad, vQuad);
    if (d > 1.0) discard;
    fragColor = vec4(vec3(0.62, 0.86, 1.0) * vLight * (1.0 - d) * (1.0 - d), 1.0);
}
