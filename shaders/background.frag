// The drifting background under every mode, drawn at an eighth of the picture's size once per frame:
// it changes slowly across the screen, so the composite reads it with one filtered tap instead of
// evaluating two noise octaves and two palette colours at every pixel.
in vec2 vUv;
out vec4 fragColor;

void main() {
    float t = uTime.x;
    vec2 p = vUv - 0.5;
    p.x *= uResolution.x * uResolution.w;
    float r = length(p);
    vec2 q = 1.8 * p + vec2(0.015 * t, -0.011 * t);
    float n = 0.65 * valueNoise(q) + 0.35 * valueNoise(2.3 * q + 7.1);
    vec3 background = vec3(0.010, 0.011, 0.035)
                    + palette(0.8 * n + 0.1) * smoothstep(0.42, 0.95, n) * (0.05 + 0.10 * uEnergy.x + 0.04 * uTime.w)
                    + palette(0.5) * uTime.z * uTime.z * 0.05 * exp(-2.5 * r);
    fragColor = vec4(background, 1.0);
}
