// Planetarium: a turning night sky with the Milky Way, three layers of stars, constellations that
// light up with their bands, and shooting stars.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float kPoleTilt = 0.9;
const float kSkyTurn = 0.017;  // rad/s, one turn in about six minutes

vec3 rotateAxis(vec3 v, vec3 axis, float angle) {
    float c = cos(angle), s = sin(angle);
    return v * c + cross(axis, v) * s + axis * dot(axis, v) * (1.0 - c);
}

vec3 hash33(vec3 p) {
    return hash31(dot(p, vec3(127.1, 311.7, 74.7)) * 0.013 + 0.5 * hash21(p.xy + p.z));
}

// Star layer: one star per direction cell of cells-per-unit n.
vec3 starLayer(vec3 sky, float n, float pixelAngle, float t) {
    vec3 cell = floor(sky * n);
    vec3 h = hash33(cell + n);
    vec3 star = normalize((cell + 0.2 + 0.6 * h) / n);
    float mag = pow(hash11(dot(cell, vec3(1.0, 57.0, 113.0)) + n), 6.0);
    float d = length(sky - star);
    // Below a pixel the star is widened to one, keeping its light, so it neither vanishes nor flickers.
    float sharp2 = (0.3 + mag) / 600000.0;
    float width2 = max(sharp2, pixelAngle * pixelAngle * 0.5);
    vec3 tint = mix(vec3(1.0, 0.82, 0.62), vec3(0.7, 0.82, 1.0), h.y);
    float twinkle = 0.7 + 0.3 * sin(t * (2.0 + 3.0 * h.z) + 40.0 * h.x);
    return tint * exp(-d * d / width2) * (sharp2 / width2) * (0.4 + 5.0 * mag) * twinkle;
}

float segmentDistance(vec3 p, vec3 a, vec3 b) {
    vec3 ab = b - a;
    float s = clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
    return length(p - a - ab * s);
}

vec3 constellationStar(vec3 cell) {
    return normalize((cell + 0.3 + 0.4 * hash33(cell * 1.7 + 3.0)) / 5.0);
}

// Whether a constellation cell meets the sky sphere: only those carry stars and links, so every link
// joins two cells the sky passes through and runs close to them.
bool onSky(vec3 cell) {
    vec3 lo = cell / 5.0;
    vec3 hi = (cell + 1.0) / 5.0;
    vec3 nearest = clamp(vec3(0.0), lo, hi);
    vec3 farthest = max(abs(lo), abs(hi));
    return dot(nearest, nearest) < 1.0 && dot(farthest, farthest) > 1.0;
}

// The links that can pass the pixel: those of its own cell and of the cell before it along the link
// (as a line joins two cells), and, since a line between two stars on the sphere also crosses the
// cells beside it, those of the cells beside these two when the pixel lies near their face.
// Testing only the links that touch the pixel's own cell would cut every line at the cell borders.
vec3 constellations(vec3 sky, float pixelAngle) {
    vec3 base = floor(sky * 5.0);
    vec3 inCell = fract(sky * 5.0) - 0.5;
    // The lines of the cells beside reach at most 0.22 of a cell into this one.
    vec3 beside = sign(inCell) * step(0.25, abs(inCell));
    vec3 col = vec3(0.0);
    for (int axis = 0; axis < 3; ++axis) {
        vec3 e = vec3(axis == 0, axis == 1, axis == 2);
        vec3 offsets[3] = vec3[3](vec3(0.0), e.yzx * beside, e.zxy * beside);
        for (int along = 0; along < 2; ++along) {
            for (int b = 0; b < 3; ++b) {
                if (b > 0 && offsets[b] == vec3(0.0)) continue;
                vec3 from = base - e * float(along) + offsets[b];
                vec3 to = from + e;
                float keep = hash21(from.xy * 3.1 + from.z * 7.7 + float(axis));
                if (keep <= 0.3 || !onSky(from) || !onSky(to)) continue;
                float d = segmentDistance(sky, constellationStar(from), constellationStar(to));
                float line = exp(-500.0 * max(d - 0.5 * pixelAngle, 0.0));
                if (line < 1e-4) continue;
                float h = hash21(from.zx + 0.37 * from.y);
                float s = texture(uSpectrum, 0.05 + 0.85 * h).r;
                col += palette(h) * (0.12 + 0.9 * s) * line;
            }
        }
    }
    return col;
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x;
    vec3 dir = normalize(vec3(p.x, p.y + 0.25, 1.1 * uView.z));
    float pitch = -0.35 - 0.5 * uView.y;
    dir = vec3(dir.x, dir.y * cos(pitch) - dir.z * sin(pitch), dir.y * sin(pitch) + dir.z * cos(pitch));
    float yaw = uView.x;
    dir = vec3(dir.x * cos(yaw) + dir.z * sin(yaw), dir.y, -dir.x * sin(yaw) + dir.z * cos(yaw));
    float pixelAngle = uResolution.w / (1.1 * uView.z);

    vec3 pole = vec3(0.0, cos(kPoleTilt), sin(kPoleTilt));
    vec3 sky = rotateAxis(dir, pole, -kSkyTurn * t);

    vec3 col = mix(vec3(0.02, 0.035, 0.09), vec3(0.0, 0.0, 0.006), smoothstep(-0.1, 0.7, dir.y));
    vec3 axis = normalize(vec3(0.3, 0.2, 1.0));
    float milky = exp(-pow(5.0 * dot(sky, axis), 2.0));
    float texture2 = valueNoise(sky.xy * 9.0 + sky.z * 3.0) * valueNoise(sky.yz * 23.0 + 5.0);
    col += mix(vec3(0.55, 0.55, 0.7), palette(0.6), 0.3) * milky * (0.05 + 0.4 * texture2) * (0.8 + 0.4 * uTime.w);

    col += starLayer(sky, 14.0, pixelAngle, t);
    col += starLayer(sky, 36.0, pixelAngle, t);
    col += starLayer(sky, 58.0, pixelAngle, t);
    col += constellations(sky, pixelAngle);

    // One shooting star per 1/0.7 s.
    float k = floor(0.7 * t);
    float life = fract(0.7 * t);
    vec2 start = vec2(hash11(k * 1.3 + 0.2) * 1.4 - 0.7, 0.15 + 0.3 * hash11(k * 2.7 + 5.0));
    vec2 travelDir = normalize(vec2(hash11(k + 9.0) > 0.5 ? 0.6 : -0.6, -0.8));
    vec2 head = start + travelDir * 0.8 * life;
    vec2 rel = p - head;
    float along = dot(rel, -travelDir);
    float across = abs(rel.x * travelDir.y - rel.y * travelDir.x);
    float tail = step(0.0, along) * exp(-along / 0.06) * exp(-across * across / 0.000004);
    col += vec3(1.0, 0.95, 0.85) * tail * sin(PI * life) * (0.2 + 1.5 * uTime.z);

    col += palette(0.8) * 0.06 * smoothstep(-0.2, -0.5, p.y);
    fragColor = vec4(dither(col), 1.0);
}
