// Kymatik: the heat in the dye as a plasma ramp, bent and lit by the expanding shock rings.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uDye;
layout(location = 0) uniform vec2 uTexel;     // of the dye field
layout(location = 1) uniform vec4 uRings[4];  // x radius in picture heights, y strength

float heatAt(vec2 uv) {
    return 1.7 * (1.0 - exp(-1.1 * max(texture(uDye, uv).r, 0.0)));
}

vec3 ramp(float h) {
    const vec3 deep = vec3(0.004, 0.008, 0.03);
    const vec3 blue = vec3(0.03, 0.08, 0.35);
    const vec3 violet = vec3(0.45, 0.08, 0.55);
    const vec3 orange = vec3(1.0, 0.38, 0.05);
    const vec3 white = vec3(1.0, 0.9, 0.7);
    float k = clamp(h, 0.0, 2.0) * 2.0;
    if (k < 1.0) return mix(deep, blue, k);
    if (k < 2.0) return mix(blue, violet, k - 1.0);
    if (k < 3.0) return mix(violet, orange, k - 2.0);
    return mix(orange, white, k - 3.0);
}

void main() {
    vec2 scale = vec2(uResolution.x * uResolution.w, 1.0);
    vec2 p = viewInverse2D((vUv - 0.5) * scale);
    float r = length(p);
    vec2 dir = r > 1e-5 ? p / r : vec2(0.0);
    float bend = 0.0;
    vec3 glow = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        float x = 38.0 * (r - uRings[k].x);
        float e = exp(-x * x);
        bend -= x * e * uRings[k].y * 0.012;
        glow += vec3(1.0, 0.55, 0.2) * 0.35 * uRings[k].y * e;
    }
    vec2 uv = (p + dir * bend) / scale + 0.5;
    float h = heatAt(uv);
    float l = heatAt(uv - vec2(uTexel.x, 0.0));
    float rr = heatAt(uv + vec2(uTexel.x, 0.0));
    float b = heatAt(uv - vec2(0.0, uTexel.y));
    float t = heatAt(uv + vec2(0.0, uTexel.y));
    vec3 normal = normalize(vec3(l - rr, b - t, 0.08));
    float light = 0.8 + 0.4 * dot(normal, normalize(vec3(-0.5, 0.6, 0.6)));
    fragColor = vec4(max(ramp(h) * light + glow, 0.0), 1.0);
}
