// A streak's light: Gaussian in the distance to its capsule, added onto the picture.
in vec2 vLocal;
flat in vec3 vColor;
flat in float vLength;
flat in float vWidth;
out vec4 fragColor;

void main() {
    vec2 nearest = vec2(clamp(vLocal.x, 0.0, vLength), 0.0);
    float d = length(vLocal - nearest) / vWidth;
    if (d > 1.5) discard;
    fragColor = vec4(vColor * exp(-2.2 * d * d), 1.0);
}
