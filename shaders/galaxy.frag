in vec2 vQuad;
flat in vec3 vColor;
out vec4 fragColor;

void main() {
    fragColor = vec4(vColor * exp(-4.5 * dot(vQuad, vQuad)), 1.0);
}
