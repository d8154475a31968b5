// The drifting background under every mode and the glow of a drop flash, drawn at an eighth of the
// picture's size once per frame: both change slowly across the screen, so the composite reads them
// with one filtered tap instead of evaluating noise, palette colours and exponentials at every pixel.
in vec2 vUv;
out vec4 fragColor;

layout(location = 0) uniform float uBeatFx;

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
    float flash = uFx.x;
    vec3 flashGlow = mix(vec3(1.0), palette(0.6), 0.4) * uBeatFx * flash * flash * 0.6 * exp(-1.5 * r);
    fragColor = vec4(background + flashGlow, 1.0);
}
