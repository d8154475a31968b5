// The streak's light falls off with the distance to its capsule (added).
in vec2 vLocal;
flat in float vLength;
flat in float vWidth;
flat in vec3 vColour;
out vec4 fragColor;

void main() {
    float beyond = max(0.0, max(-vLocal.x, vLocal.x - vLength));
    float d = length(vec2(beyond, vLocal.y)) / vWidth;
    fragColor = vec4(vColour * exp(-2.2 * d * d), 1.0);
}
