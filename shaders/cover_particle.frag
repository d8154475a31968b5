// A soft round point of the cover transition (premultiplied colour).
in vec2 vQuad;
flat in vec4 vColor;
out vec4 fragColor;

void main() {
    float r2 = dot(vQuad, vQuad);
    if (r2 > 1.0) discard;
    fragColor = vColor * exp(-2.5 * r2);
}
