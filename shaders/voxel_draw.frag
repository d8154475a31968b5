// Columns opaque; sparks a soft dot, added.
in vec3 vColour;
in vec2 vQuad;
out vec4 fragColor;

layout(location = 6) uniform int uKind;

void main() {
    if (uKind == 0) {
        fragColor = vec4(vColour, 1.0);
    } else {
        fragColor = vec4(vColour * exp(-3.0 * dot(vQuad, vQuad)), 1.0);
    }
}
