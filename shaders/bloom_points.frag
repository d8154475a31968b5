// Light bloom points: a soft disc.
in vec3 vColour;
in vec2 vQuad;
layout(location = 0) out vec4 fragColor;

void main() {
    float r2 = dot(vQuad, vQuad);
    if (r2 >= 1.0) discard;
    float disc = (1.0 - r2) * (1.0 - r2);
    fragColor = vec4(vColour * disc, 1.0);
}
