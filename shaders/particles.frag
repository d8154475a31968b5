in vec2 vQuad;
flat in vec3 vColor;
out vec4 fragColor;

void main() {
    float r2 = dot(vQuad, vQuad);
    fragColor = vec4(vColor * exp(-5.0 * r2) * 0.9, 1.0);
}
