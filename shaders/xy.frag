in vec2 vPixel;
flat in vec2 vA;
flat in vec2 vB;
flat in float vBright;
flat in float vT;
flat in float vLight;
out vec4 fragColor;

void main() {
    vec2 ab = vB - vA;
    float h = clamp(dot(vPixel - vA, ab) / max(dot(ab, ab), 1e-6), 0.0, 1.0);
    float d = length(vPixel - vA - ab * h);
    float core = exp(-d * d / 2.0);
    float halo = 0.25 * exp(-0.6 * d);
    vec3 colour = mix(vec3(0.45, 1.0, 0.6), palette(vT), 0.55);
    vec3 col = mix(colour, vec3(1.0), 0.35) * core + colour * halo;
    fragColor = vec4(col * vBright * vLight * (0.9 + 0.5 * uTime.z), 1.0);
}
