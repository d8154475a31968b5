// Singularität lens: bends the background target around the hole like a point mass (stars become
// arcs, the far disc lies over the shadow), blackens the shadow and adds the photon ring with its
// sub-rings, wandering hot spots, Doppler side and corona; a shock wave ripples through the lens.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(binding = 13) uniform sampler2D uBackground;

layout(location = 0) uniform vec4 uLens;    // hole on screen (0..1), Einstein radius, shadow factor
layout(location = 1) uniform vec4 uRing;    // ring radius, width, brightness, corona
layout(location = 2) uniform vec4 uRingFx;  // approaching side (unit, screen), time, lens strength
layout(location = 3) uniform vec4 uWave;    // shock radius on screen, strength

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = dot(i, vec3(1.0, 57.0, 113.0));
    float a = mix(mix(hash11(n), hash11(n + 1.0), f.x), mix(hash11(n + 57.0), hash11(n + 58.0), f.x), f.y);
    float b = mix(mix(hash11(n + 113.0), hash11(n + 114.0), f.x), mix(hash11(n + 170.0), hash11(n + 171.0), f.x), f.y);
    return 2.0 * mix(a, b, f.z) - 1.0;
}

vec2 mirrored(vec2 uv) {
    return 1.0 - abs(1.0 - mod(uv, 2.0));
}

float ringAt(float r, float radius, float width) {
    float x = (r - radius) / (r < radius ? 0.5 * width : width);
    return exp(-x * x);
}

void main() {
    float aspect = uResolution.x * uResolution.w;
    vec2 p = vUv - uLens.xy;
    p.x *= aspect;
    float r = max(length(p), 1e-5);
    vec2 dir = p / r;
    float re = uLens.z;
    float strength = uRingFx.w;

    float deflection = re * re / max(r, 0.05 * re) * (1.0 - smoothstep(5.0 * re, 12.0 * re, r));
    float x = (r - uWave.x) / max(0.012, 0.12 * uWave.x);
    deflection += exp(-x * x) * uWave.y * re * 0.9;
    float radius = r - deflection * strength;
    float f = (1.0 - smoothstep(1.05 * re, 3.0 * re, r)) * 0.008 * re * strength;
    vec2 scale = vec2(1.0 / aspect, 1.0);
    vec3 colour;
    colour.r = texture(uBackground, mirrored(uLens.xy + dir * (radius + f) * scale)).r;
    colour.g = texture(uBackground, mirrored(uLens.xy + dir * radius * scale)).g;
    colour.b = texture(uBackground, mirrored(uLens.xy + dir * (radius - f) * scale)).b;

    float e = re * uLens.w;
    colour *= mix(1.0, smoothstep(0.94 * e, 1.06 * e, r), strength);

    float time = uRingFx.z;
    float R = uRing.x;
    float W = uRing.y;
    float ring = ringAt(r, R, W) + 0.45 * ringAt(r, 0.972 * R, 0.3 * W) + 0.2 * ringAt(r, 0.958 * R, 0.18 * W);
    float a = atan(p.y, p.x);
    vec2 around = vec2(cos(a), sin(a));
    float spots = pow(max(0.0, cos(a - 1.3 * time)), 24.0) + pow(max(0.0, cos(a + 2.1 - 0.9 * time)), 30.0);
    ring *= 0.7 + 0.3 * noise3(vec3(2.5 * around, 0.4 * time)) + 0.8 * spots;
    float doppler = max(0.2, 1.0 + 0.8 * dot(dir, uRingFx.xy));
    float halo = r >= 0.96 * R ? exp(-max(0.0, r - R) / (0.45 * R)) * 0.06 : 0.0;
    float corona = 0.0;
    if (r > R) {
        vec3 q = vec3(2.2 * around, 4.0 * (r - R) / R - 0.35 * time);
        float n = 0.65 * noise3(q) + 0.35 * noise3(2.3 * q + 5.0);
        corona = smoothstep(0.1, 0.9, n) * exp(-(r - R) / (0.55 * R)) * uRing.w;
    }
    float glow = (1.4 * ring + halo) * doppler + 0.35 * corona;
    vec3 ringColour = mix(mix(vec3(0.55, 0.75, 1.0), palette(0.3), 0.25), vec3(0.88, 0.95, 1.0), clamp(0.55 * ring, 0.0, 1.0));
    colour += ringColour * glow * uRing.z;
    fragColor = vec4(colour, 1.0);
}
