// Singularität particles: a soft round dot, added.
in vec3 vColour;
in vec2 vQuad;
layout(location = 0) out vec4 fragColor;

void main() {
    float d = dot(vQuad, vQuad);
    if (d > 1.0) discard;
    float fall = 1.0 - d;
    fragColor = vec4(vColour * fall * fall, 1.0);
}
