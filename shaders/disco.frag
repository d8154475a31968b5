// Lichtorgel 1975: a disco with mirror ball, wall dots, sweeping light beams and an LED dance floor
// that can show the cover as an LED wall.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float kHorizon = -0.08;
const vec2 kBall = vec2(0.0, 0.36);
const float kBallRadius = 0.085;

vec3 floorColour(vec2 p, float px) {
    float depth = 0.32 / max(kHorizon - p.y, 1e-3);  // floor units in front of the camera
    vec2 f = vec2(p.x * depth, depth);
    vec2 tile = floor(f * vec2(4.0, 2.0));
    vec2 local = fract(f * vec2(4.0, 2.0)) - 0.5;
    float bands = 12.0;
    float column = abs(tile.x + 0.5);
    float s = texture(uSpectrum, clamp(column / bands, 0.0, 1.0) * 0.9 + 0.02).r;
    float chase = uTime.z * exp(-pow(f.y - (1.0 - uTime.z) * 6.0 - 0.4, 2.0) * 1.5);
    float checker = mod(tile.x + tile.y, 2.0) * (0.5 + 0.5 * sin(9.0 * uTime.x + tile.y)) * uTime.w;
    float lit = 0.06 + 0.9 * s * s + 0.8 * chase + 0.35 * checker;
    vec3 col = palette(fract(0.13 * tile.x + 0.07 * tile.y + 0.05 * uTime.y)) * lit;
    float gap = smoothstep(0.5, 0.42, max(abs(local.x), abs(local.y)));
    col *= gap;
    // The cover as a 24 x 24 LED wall at the front centre of the floor.
    float own = coverOwn();
    vec2 wall = vec2(f.x / 1.6 + 0.5, (f.y - 0.9) / 1.2);
    if (own > 0.001 && wall.x > 0.0 && wall.x < 1.0 && wall.y > 0.0 && wall.y < 1.0) {
        vec2 led = (floor(wall * 24.0) + 0.5) / 24.0;
        float dotMask = smoothstep(0.5, 0.3, length(fract(wall * 24.0) - 0.5));
        vec3 cover = coverAt(coverFit(vec2(led.x, 1.0 - led.y), 1.0), 0.0) * dotMask * (0.9 + 0.3 * uTime.z);
        col = mix(col, cover, own);
    }
    return col * smoothstep(0.0, 0.02, kHorizon - p.y) * (1.0 - smoothstep(3.0, 12.0, depth));
}

vec3 beams(vec2 p, float aspect) {
    vec3 col = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        float left = k < 2 ? 1.0 : 0.0;
        vec2 origin = vec2((k == 0 || k == 3 ? 0.5 : 0.3) * aspect * (left > 0.5 ? -1.0 : 1.0), 0.5);
        float sweep = -0.5 * PI + (left > 0.5 ? 0.45 : -0.45) + 0.55 * sin(0.6 * uTime.x + 1.7 * float(k));
        vec2 dir = vec2(cos(sweep), sin(sweep));
        vec2 rel = p - origin;
        float along = dot(rel, dir);
        float across = abs(rel.x * dir.y - rel.y * dir.x);
        float width = 0.01 + 0.09 * max(along, 0.0);
        float band = texture(uSpectrum, 0.1 + 0.22 * float(k)).r;
        float strength = 0.12 + 0.5 * band + 0.6 * uTime.z * left;
        float haze = 0.6 + 0.4 * valueNoise(p * 6.0 + vec2(0.2 * uTime.x, 0.0));
        col += palette(0.2 + 0.25 * float(k)) * step(0.0, along) * exp(-pow(across / width, 2.0)) * strength * haze * 0.5;
    }
    return col;
}

vec3 mirrorBall(vec2 p, float px) {
    vec2 q = (p - kBall) / kBallRadius;
    float r = length(q);
    vec3 col = vec3(0.0);
    // The wire it hangs from.
    col += vec3(0.3) * step(kBall.y + kBallRadius, p.y) * (1.0 - smoothstep(0.0, 1.5 * px, abs(p.x)));
    col += palette(0.7) * (0.15 + 0.6 * uTime.z) * 0.08 / (0.08 + max(r - 1.0, 0.0)) * step(1.0, r) * 0.4;
    if (r < 1.0) {
        vec3 n = vec3(q, sqrt(1.0 - r * r));
        float lon = atan(n.x, n.z) + 0.4 * uTime.x;
        float lat = asin(n.y);
        vec2 facet = floor(vec2(lon * 5.0, lat * 5.0));
        float glint = pow(hash21(facet + floor(uTime.x * 3.0)), 12.0);
        float grid = smoothstep(0.05, 0.12, abs(fract(lon * 5.0) - 0.5)) * smoothstep(0.05, 0.12, abs(fract(lat * 5.0) - 0.5));
        col += (vec3(0.35) * n.z * 0.6 + vec3(1.0, 0.95, 0.9) * glint * 3.0) * grid;
    }
    return col;
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w);
    float px = uResolution.w / max(uView.z, 0.01);
    float aspect = uResolution.x * uResolution.w;
    vec3 col = vec3(0.0);
    if (p.y < kHorizon) {
        col += floorColour(p, px);
    } else {
        col += vec3(0.012, 0.008, 0.02);
        for (int k = 0; k < 40; ++k) {
            vec3 h = hash31(float(k) * 1.37 + 4.0);
            float angle = TAU * h.x + (0.25 + 0.15 * h.z) * uTime.x;
            vec2 dotPos = vec2(sin(angle) * 0.5 * aspect, mix(kHorizon + 0.03, 0.5, h.y));
            float visible = 0.5 + 0.5 * cos(angle);  // fades on the side walls behind
            vec2 d = p - dotPos;
            col += palette(h.z) * visible * exp(-dot(d, d) / (0.00003 + px * px)) * (0.6 + 0.8 * uTime.z);
        }
    }
    col += beams(p, aspect);
    col += mirrorBall(p, px);
    col += palette(0.5) * 0.02 * (1.0 + uTime.w);
    fragColor = vec4(dither(col), 1.0);
}
