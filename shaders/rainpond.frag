// Regenteich: a pond at night; every drop is an analytic ring wave, the water mirrors a sky with a
// moon and the cover lies on the pond floor, distorted by the waves.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(location = 0) uniform vec4 uCamera;      // eye, focal factor
layout(location = 1) uniform vec4 uLook;        // viewing direction, wave height
layout(location = 2) uniform vec4 uDrops[22];   // x, z, birth time, strength (0 = free)
layout(location = 24) uniform vec4 uCoverFrame; // direction of the cover's right edge on the floor

const int kDrops = 22;
const float kWater = -1.2;
const float kPondRadius = 17.0;
const float kWaveSpeed = 2.6;
const float kLifetime = 4.2;
const float kCoverSize = 15.0;
const vec3 kMoon = normalize(vec3(0.25, 0.55, -0.8));

// Height of the water at p (xz) and its gradient.
vec3 waves(vec2 p) {
    float height = 0.0;
    vec2 gradient = vec2(0.0);
    for (int i = 0; i < kDrops; ++i) {
        vec4 drop = uDrops[i];
        float age = uTime.x - drop.z;
        if (drop.w <= 0.0 || age < 0.0 || age > kLifetime) continue;
        vec2 rel = p - drop.xy;
        float d = length(rel) + 0.0001;
        float w = d - kWaveSpeed * age;
        float envelope = exp(-1.15 * abs(w)) * exp(-0.85 * age) * exp(-0.055 * d) * drop.w;
        float s = sin(5.2 * w);
        height += s * envelope;
        float slope = (5.2 * cos(5.2 * w) - 1.15 * sign(w) * s - 0.055 * s) * envelope;
        gradient += slope * rel / d;
    }
    height *= uLook.w;
    gradient *= uLook.w;
    vec2 q = 0.35 * p + vec2(0.05, -0.04) * uTime.x;
    float n0 = valueNoise(q);
    gradient += 0.15 * vec2(valueNoise(q + vec2(0.1, 0.0)) - n0, valueNoise(q + vec2(0.0, 0.1)) - n0) / 0.1 * 0.35;
    return vec3(height, gradient);
}

vec3 sky(vec3 dir) {
    vec3 col = mix(0.42 * palette(0.8), vec3(0.006, 0.008, 0.022), smoothstep(0.0, 0.5, dir.y));
    float moon = max(dot(dir, kMoon), 0.0);
    col += vec3(1.0, 0.97, 0.9) * pow(moon, 140.0) * 4.0;
    col += palette(0.6) * 0.22 * pow(moon, 8.0);
    if (dir.y > 0.02) {
        vec2 cell = vec2(atan(dir.x, dir.z) / TAU + 0.5, dir.y) * 60.0;
        vec2 id = floor(cell);
        float h = hash21(id);
        if (h > 0.86) {
            vec2 star = id + 0.25 + 0.5 * vec2(hash21(id + 3.1), hash21(id + 7.7));
            float twinkle = 0.6 + 0.4 * sin(3.0 * uTime.x + 40.0 * h);
            col += vec3(0.8, 0.85, 1.0) * exp(-dot(cell - star, cell - star) * 900.0) * twinkle * 1.5;
        }
    }
    return col;
}

void main() {
    vec2 ndc = vUv * 2.0 - 1.0;
    ndc.x *= uResolution.x * uResolution.w;
    vec3 eye = uCamera.xyz;
    vec3 forward = normalize(uLook.xyz);
    vec3 side = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(side, forward);
    vec3 dir = normalize(forward * uCamera.w + side * ndc.x + up * ndc.y);

    vec3 col = 0.6 * sky(dir);
    if (dir.y < 0.0) {
        float t = (kWater - eye.y) / dir.y;
        vec3 hit = eye + dir * t;
        vec3 w = waves(hit.xz);
        vec3 n = normalize(vec3(-w.y, 1.0, -w.z));
        float ripple = clamp(2.0 * abs(w.x), 0.0, 1.0);
        float mirror = 0.06 + 0.94 * pow(1.0 - clamp(dot(n, -dir), 0.0, 1.0), 4.0);
        vec3 reflected = reflect(dir, n);
        reflected.y = abs(reflected.y);

        vec3 water = palette(0.1) * 0.09;
        vec3 under = water;
        if (uCoverInfo.x > 0.001) {
            vec2 right = uCoverFrame.xy;
            vec2 away = vec2(right.y, -right.x);  // away from the camera of the slow drive
            vec2 floorPoint = hit.xz + 0.06 * n.xz / max(n.y, 0.1) - away * 2.5;
            vec2 uv = vec2(dot(floorPoint, right), dot(floorPoint, away)) / kCoverSize + 0.5;
            float edge = smoothstep(0.0, 0.08, uv.x) * smoothstep(1.0, 0.92, uv.x) * smoothstep(0.0, 0.08, uv.y) *
                         smoothstep(1.0, 0.92, uv.y);
            vec3 cover = coverAt(coverFit(uv, 1.0), 0.0);
            under = mix(water, cover * 0.85 + water * 0.35, uCoverInfo.x * 0.85 * edge);
        }
        vec3 surface = mix(under, sky(reflected), mirror);
        surface += vec3(1.0, 0.97, 0.9) * pow(max(dot(reflected, kMoon), 0.0), 240.0) * 1.4;
        surface += palette(0.35 + 0.4 * ripple) * ripple * (0.25 + 0.35 * uTime.z + 0.6 * uFx.x);

        float rim = smoothstep(1.0, 0.55, length(hit.xz) / kPondRadius);
        col = mix(col, surface, rim * exp(-0.025 * t));
    }
    fragColor = vec4(dither(col), 1.0);
}
