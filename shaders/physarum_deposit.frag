// The agent's scent, added to the trail by additive blending.
flat in vec2 vScent;
out vec4 fragColor;

void main() {
    fragColor = vec4(vScent, 0.0, 0.0);
}
