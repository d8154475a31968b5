// Lagerfeuer: a campfire in a forest at night. Flames are a heat field on a plane through the fire
// axis that faces the camera; logs and stones are ray-marched; the fire breathes with the song's
// relative energy rather than with single beats.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float kCylinderRadius = 1.6;
const float kCylinderHeight = 1.25;
const int kSteps = 72;
const vec3 kFireLight = vec3(0.0, 0.55, 0.0);

float gFuel;
float gLight;
float gSparks;
// The glow of a spark 1.5 cells above or below its centre (the nearest a spark outside the 3 x 3
// cells around a pixel can be): subtracted so that the glow ends at exactly zero there.
const float kSparkFloor = 0.0070;
float gTime;

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = i.x + 57.0 * i.y + 113.0 * i.z;
    return mix(mix(mix(hash11(n), hash11(n + 1.0), f.x), mix(hash11(n + 57.0), hash11(n + 58.0), f.x), f.y),
               mix(mix(hash11(n + 113.0), hash11(n + 114.0), f.x), mix(hash11(n + 170.0), hash11(n + 171.0), f.x), f.y), f.z);
}

float capsule(vec3 p, vec3 a, vec3 b, float r) {
    vec3 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h) - r;
}

// Distance to the logs (material 1) and stones (material 2).
vec2 scene(vec3 p) {
    vec2 best = vec2(1e5, 0.0);
    for (int k = 0; k < 5; ++k) {
        float a = float(k) * TAU / 5.0 + 0.3;
        vec3 dir = vec3(cos(a), 0.0, sin(a));
        float d = capsule(p, dir * 0.12 + vec3(0.0, 0.3, 0.0), dir * 1.05 + vec3(0.0, 0.11, 0.0), 0.1);
        if (d < best.x) best = vec2(d, 1.0);
    }
    float angle = atan(p.z, p.x);
    float slot = floor(angle / TAU * 11.0 + 0.5);
    float sa = slot * TAU / 11.0;
    vec3 centre = vec3(1.22 * cos(sa), 0.05, 1.22 * sin(sa));
    vec3 size = vec3(0.17, 0.13, 0.15) * (0.85 + 0.3 * hash11(slot + 3.0));
    vec3 q = p - centre;
    float stone = (length(q / size) - 1.0) * min(size.x, min(size.y, size.z));
    stone += 0.02 * (noise3(p * 9.0) - 0.5);
    if (stone < best.x) best = vec2(stone, 2.0);
    return best;
}

vec3 blackbody(float heat) {
    vec3 c = mix(vec3(0.35, 0.02, 0.0), vec3(1.0, 0.3, 0.02), smoothstep(0.0, 0.35, heat));
    c = mix(c, vec3(1.0, 0.72, 0.2), smoothstep(0.35, 0.7, heat));
    return mix(c, vec3(1.0, 0.95, 0.82), smoothstep(0.7, 1.0, heat));
}

// Heat of the flame sheet at (u across, v up).
float flameHeat(vec2 uv) {
    float top = 1.75 * gFuel;
    float v = uv.y / top;
    if (v < -0.05 || v > 1.3) return 0.0;
    vec3 q = vec3(uv.x * 2.2, uv.y * 2.0 - 2.6 * gTime, 0.5 * gTime);
    float bend = (noise3(q) - 0.5) * 0.5 * v + (noise3(q * 2.1 + 5.0) - 0.5) * 0.2 * v;
    float u = uv.x + bend;
    float width = 0.55 * pow(max(1.0 - v, 0.0), 0.7) * (1.0 + 0.3 * (1.0 - v));
    float shape = 1.0 - abs(u) / max(width, 1e-3);
    float tongues = valueNoise(vec2(u * 7.0, uv.y * 1.6 - 3.2 * gTime));
    float heat = shape * (0.55 + 0.75 * tongues) - 0.35 * v;
    return clamp(heat * 1.6, 0.0, 1.0) * smoothstep(-0.05, 0.05, uv.y);
}

vec3 emberColour() {
    return vec3(1.0, 0.32, 0.06);
}

float fireLighting(vec3 p, vec3 n) {
    vec3 toFire = kFireLight - p;
    float d = length(toFire);
    float flicker = 0.85 + 0.15 * sin(13.0 * gTime) * sin(7.3 * gTime + 1.0);
    return max(dot(n, toFire / d), 0.0) * flicker * gLight / (0.6 + 0.55 * d * d);
}

vec3 sky(vec3 rd) {
    vec3 col = mix(vec3(0.035, 0.04, 0.075), vec3(0.0, 0.002, 0.012), smoothstep(0.0, 0.5, rd.y));
    vec3 cell = floor(rd * 210.0);
    float star = hash21(cell.xy + 0.37 * cell.z);
    if (star > 0.986 && rd.y > 0.05) col += vec3(0.8, 0.85, 1.0) * (star - 0.986) * 60.0;
    col += vec3(0.05, 0.05, 0.07) * exp(-pow(4.0 * dot(rd, normalize(vec3(0.6, 0.3, 1.0))), 2.0)) * valueNoise(rd.xy * 12.0);
    float azimuth = atan(rd.x, rd.z);
    // Two rows of conifer silhouettes.
    for (int row = 0; row < 2; ++row) {
        float count = row == 0 ? 140.0 : 70.0;
        float cell2 = azimuth / TAU * count;
        float h = hash11(floor(cell2) + 17.0 * float(row));
        float local = abs(fract(cell2) - 0.5) * 2.0;
        float top = (row == 0 ? 0.06 : 0.09) + (row == 0 ? 0.06 : 0.12) * h;
        float tree = top * (1.0 - local) + 0.02 * step(0.5, fract(local * 4.0 + h));
        if (rd.y < tree) col = row == 0 ? vec3(0.006, 0.008, 0.014) : vec3(0.01, 0.006, 0.004) * (0.5 + gLight);
    }
    return col;
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    gTime = uTime.x;
    float swell = clamp(uDyn2.y, 0.0, 1.3);
    gFuel = 0.72 + 0.28 * swell + 0.12 * uEnergy.x + 0.25 * uDyn.x + 0.35 * uDyn.z - 0.12 * uDyn.y;
    gLight = 0.75 + 0.35 * swell + 0.6 * uDyn.z + 0.4 * uFx.x;
    gSparks = 0.35 + 0.5 * uDyn2.z + 0.35 * uTime.z + 1.2 * uDyn.z + 0.4 * uDyn.x;

    float yaw = 0.02 * gTime + uView.x;
    float pitch = clamp(0.17 + 0.6 * uView.y, 0.04, 1.2);
    float distance = 7.2 / uView.z;
    vec3 target = vec3(0.0, 1.05, 0.0);
    vec3 eye = target + distance * vec3(sin(yaw) * cos(pitch), sin(pitch), cos(yaw) * cos(pitch));
    vec3 forward = normalize(target - eye);
    vec3 side = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(side, forward);
    vec3 rd = normalize(forward * 1.6 + side * p.x + up * p.y);

    // The flame plane through the fire axis, facing the camera.
    vec3 planeNormal = normalize(vec3(forward.x, 0.0, forward.z));
    float planeT = dot(-eye, planeNormal) / dot(rd, planeNormal);
    vec3 planeHit = eye + rd * planeT;
    vec2 flameUv = vec2(dot(planeHit, cross(vec3(0.0, 1.0, 0.0), planeNormal)), planeHit.y);

    // Shimmer of hot air over the flames bends the background.
    float shimmer = smoothstep(1.2, 1.8, flameUv.y) * (1.0 - smoothstep(3.0, 4.5, flameUv.y)) * exp(-flameUv.x * flameUv.x * 2.0);
    vec3 rdBack = normalize(rd + shimmer * 0.004 * vec3(sin(30.0 * flameUv.y - 9.0 * gTime), 0.0, 0.0));

    vec3 col = sky(rdBack);
    float hitT = 1e5;
    // The ground.
    if (rd.y < 0.0) {
        float groundT = -eye.y / rd.y;
        vec3 g = eye + rd * groundT;
        float r = length(g.xz);
        vec3 soil = vec3(0.05, 0.035, 0.025) * (0.6 + 0.6 * valueNoise(g.xz * 3.0));
        vec3 ash = vec3(0.16, 0.15, 0.14) * (0.6 + 0.4 * valueNoise(g.xz * 9.0));
        vec3 ground = mix(ash, soil, smoothstep(0.6, 1.1, r));
        ground *= 0.08 + fireLighting(g, vec3(0.0, 1.0, 0.0)) * 1.8;
        float breath = 0.55 + 0.45 * sin(1.3 * gTime + 6.0 * valueNoise(g.xz * 4.0));
        ground += emberColour() * smoothstep(0.65, 0.2, r) * breath * pow(valueNoise(g.xz * 14.0 + 0.3 * gTime), 3.0) * 1.5 * gFuel;
        col = mix(ground, col, smoothstep(15.0, 40.0, groundT));
        hitT = groundT;
    }
    // Logs and stones inside their cylinder.
    vec3 oc = eye;
    float a = dot(rd.xz, rd.xz);
    float b = dot(oc.xz, rd.xz);
    float c = dot(oc.xz, oc.xz) - kCylinderRadius * kCylinderRadius;
    float disc = b * b - a * c;
    if (disc > 0.0) {
        float t0 = max((-b - sqrt(disc)) / a, 0.0);
        float t1 = (-b + sqrt(disc)) / a;
        float dist = t0;
        for (int i = 0; i < kSteps; ++i) {
            vec3 pos = eye + rd * dist;
            if (dist > t1 || pos.y > kCylinderHeight + 0.5 || dist > hitT) break;
            vec2 s = scene(pos);
            if (s.x < 0.002) {
                vec2 e = vec2(0.004, 0.0);
                vec3 n = normalize(vec3(scene(pos + e.xyy).x - scene(pos - e.xyy).x, scene(pos + e.yxy).x - scene(pos - e.yxy).x,
                                        scene(pos + e.yyx).x - scene(pos - e.yyx).x));
                float light = fireLighting(pos, n) + 0.03;
                vec3 surface;
                if (s.y < 1.5) {
                    float bark = valueNoise(vec2(atan(pos.z, pos.x) * 30.0, length(pos.xz) * 25.0));
                    surface = vec3(0.09, 0.05, 0.03) * (0.5 + bark) * light * 1.8;
                    float crack = smoothstep(0.72, 0.95, valueNoise(vec2(pos.y * 40.0 + pos.x * 11.0, length(pos.xz) * 9.0)));
                    float heatNear = smoothstep(1.1, 0.2, length(pos.xz));
                    surface += emberColour() * crack * heatNear * (1.4 + 1.5 * uEnergy.x + 2.0 * uDyn.z) * 0.5;
                } else {
                    surface = vec3(0.22, 0.21, 0.2) * (0.6 + 0.4 * noise3(pos * 14.0)) * light * 1.8;
                }
                col = surface;
                hitT = dist;
                break;
            }
            dist += s.x;
        }
    }
    // Flames, smoke and sparks on the plane, in front of what lies behind it.
    if (planeT > 0.0 && planeT < hitT) {
        float heat = flameHeat(flameUv);
        col += blackbody(heat) * heat * (1.2 + 0.6 * gLight);
        float smoke = valueNoise(vec2(flameUv.x * 2.0, flameUv.y * 1.2 - 0.6 * gTime)) *
                      smoothstep(1.3, 2.4, flameUv.y) * (1.0 - smoothstep(3.0, 5.0, flameUv.y)) * exp(-flameUv.x * flameUv.x * 3.0);
        col = mix(col, vec3(0.08, 0.075, 0.07), smoke * 0.12);
        for (int layer = 0; layer < 3; ++layer) {
            float scale = 6.0 + 4.0 * float(layer);
            float speed = 0.9 + 0.35 * float(layer);
            vec2 q = vec2(flameUv.x * scale, (flameUv.y - speed * gTime) * scale * 0.5);
            // A spark's glow and tail reach into the neighbouring cells: look at their sparks too, so
            // no glow is cut at a cell border. Beyond one cell the glow is below kSparkFloor.
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    vec2 cell = floor(q) + vec2(dx, dy);
                    float h = hash21(cell + 31.0 * float(layer));
                    if (h >= 0.12 * gSparks) continue;
                    vec2 spark = cell + vec2(0.25 + 0.5 * hash21(cell + 5.0), 0.5);
                    vec2 d = (q - spark) * vec2(1.0, 0.35);
                    float glow = max(exp(-dot(d, d) * 18.0) - kSparkFloor, 0.0);
                    if (glow <= 0.0) continue;
                    float height = flameUv.y;
                    float burn = smoothstep(0.35, 0.6, height) * (1.0 - smoothstep(1.5 + 2.1 * h / 0.12 / max(gSparks, 0.01), 3.6, height));
                    col += vec3(1.0, 0.55, 0.15) * glow * burn * 1.5 * exp(-flameUv.x * flameUv.x * 2.5 / (0.2 + 0.3 * height));
                }
            }
        }
    }
    fragColor = vec4(dither(col), 1.0);
}
