// Menger-Flug: an endless flight through the corridors of a Menger sponge whose folds bend with
// the mid band; the spectrum runs along the corridor as glowing edges.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const int kLevels = 5;
const int kSteps = 100;
const float kFar = 12.0;

float gTurn;

vec2 rotate2(vec2 p, float a) {
    float c = cos(a), s = sin(a);
    return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// Distance to the sponge; trap gets the smallest fold radius, edge how close the finest box edge is.
float sponge(vec3 p, out float trap, out float edge) {
    p = mod(p + 1.0, 2.0) - 1.0;
    vec3 q = abs(p) - 1.0;
    float d = length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
    float scale = 1.0;
    trap = 1e5;
    edge = 0.0;
    for (int i = 0; i < kLevels; ++i) {
        p.xy = rotate2(p.xy, gTurn);
        vec3 a = mod(p * scale, 2.0) - 1.0;
        scale *= 3.0;
        vec3 r = abs(1.0 - 3.0 * abs(a));
        float da = max(r.x, r.y), db = max(r.y, r.z), dc = max(r.z, r.x);
        float c = (min(da, min(db, dc)) - 1.0) / scale;
        d = max(d, c);
        trap = min(trap, dot(a, a));
        vec3 s = abs(a);
        float second = max(min(s.x, s.y), max(min(s.y, s.z), min(s.z, s.x)));
        edge = smoothstep(0.82, 0.98, second);
    }
    return d;
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x, beat = uTime.z;
    gTurn = 0.06 * sin(0.1 * t) + 0.12 * uEnergy.y;
    float z = 0.35 * uTime.y;
    vec3 eye = vec3(0.05 * sin(0.3 * t), 0.05 * cos(0.23 * t), z);
    vec3 rd = normalize(vec3(p, 1.2 * uView.z));
    rd.yz = rotate2(rd.yz, uView.y * 0.5);
    rd.xz = rotate2(rd.xz, -uView.x * 0.5);

    vec3 fog = palette(0.15) * 0.12;
    float dist = 0.0;
    int steps = 0;
    bool hit = false;
    float trap = 0.0, edge = 0.0, glow = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        steps = i;
        float d = sponge(eye + rd * dist, trap, edge);
        glow += exp(-60.0 * max(d, 0.0)) * 0.015;
        if (d < 0.0005 * dist + 0.0002) { hit = true; break; }
        dist += 0.8 * d;
        if (dist > kFar) break;
    }
    vec3 col = fog;
    if (hit) {
        vec3 pos = eye + rd * dist;
        float tr, ed;
        vec2 e = vec2(0.0005 + 0.0005 * dist, 0.0);
        vec3 n = normalize(vec3(sponge(pos + e.xyy, tr, ed) - sponge(pos - e.xyy, tr, ed),
                                sponge(pos + e.yxy, tr, ed) - sponge(pos - e.yxy, tr, ed),
                                sponge(pos + e.yyx, tr, ed) - sponge(pos - e.yyx, tr, ed)));
        float headlight = max(dot(n, -rd), 0.0) / (1.0 + 0.25 * dist * dist);
        float ao = 1.0 - float(steps) / float(kSteps);
        vec3 base = palette(fract(0.3 * trap + 0.08 * pos.z)) * (0.25 + 0.75 * headlight) * ao;
        float s = texture(uSpectrum, fract(0.25 * pos.z)).r;
        base += palette(fract(0.25 * pos.z)) * edge * (0.1 + 1.6 * s * s) * ao;
        col = mix(base, fog, 1.0 - exp(-0.18 * dist));
    }
    col += palette(0.6) * glow * (0.5 + beat);
    fragColor = vec4(dither(col), 1.0);
}
