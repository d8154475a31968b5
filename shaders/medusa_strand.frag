// Medusa strands: lines in the animal's colour; beads are soft dots that flare where a spark runs.
in vec3 vColour;
in vec2 vQuad;
in float vSpark;
layout(location = 0) out vec4 fragColor;

layout(location = 3) uniform vec4 uMode;  // 0 lines, 1 beads; brightness

void main() {
    if (uMode.x < 0.5) {
        fragColor = vec4(vColour * uMode.y, 1.0);
        return;
    }
    float d = dot(vQuad, vQuad);
    if (d > 1.0) discard;
    float fall = (1.0 - d) * (1.0 - d) * (1.0 - d);
    fragColor = vec4((0.5 * vColour + vSpark) * fall * uMode.y * (0.25 + 2.0 * vSpark), 1.0);
}
