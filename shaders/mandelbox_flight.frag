// Mandelbox-Flug: an endless flight through a repeated Mandelbox along a winding tunnel; the bass
// folds the space together and a beat snaps it back.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const int kIterations = 9;
const int kSteps = 96;
const float kFar = 22.0;
const float kPeriod = 9.0;
const float kTunnel = 0.22;

float gFold;
float gScale;

vec2 path(float z) {
    return vec2(1.1 * sin(0.13 * z) + 0.5 * sin(0.07 * z + 1.0), 0.9 * sin(0.11 * z + 1.7));
}

float mandelbox(vec3 p, out float trap) {
    vec3 cell = mod(p + 0.5 * kPeriod, kPeriod) - 0.5 * kPeriod;
    vec3 z = cell;
    float dr = 1.0;
    trap = 1e5;
    for (int i = 0; i < kIterations; ++i) {
        z = clamp(z, -gFold, gFold) * 2.0 - z;
        float r2 = dot(z, z);
        if (r2 < 0.25) {
            z *= 4.0;
            dr *= 4.0;
        } else if (r2 < 1.0) {
            z /= r2;
            dr /= r2;
        }
        z = z * gScale + cell;
        dr = dr * abs(gScale) + 1.0;
        trap = min(trap, dot(z, z));
    }
    float d = length(z) / abs(dr);
    float tunnel = kTunnel - length(p.xy - path(p.z));
    return max(d, tunnel);
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x, beat = uTime.z, bass = uEnergy.x, mid = uEnergy.y, treble = uEnergy.z;
    gFold = 1.0 + 0.14 * bass + 0.08 * beat;
    gScale = 2.55 + 0.1 * sin(0.045 * t) - 0.16 * beat;

    float z = 0.9 * uTime.y;
    vec3 eye = vec3(path(z), z);
    float shake = (0.6 * bass * bass + 0.4 * beat) * 0.022;
    eye.xy += shake * (vec2(hash11(floor(t * 30.0)), hash11(floor(t * 30.0) + 7.0)) - 0.5) * 2.0;
    vec3 target = vec3(path(z + 1.6), z + 1.6);
    vec3 forward = normalize(target - eye);
    float roll = 0.3 * cos(0.13 * z);
    vec3 worldUp = vec3(sin(roll), cos(roll), 0.0);
    vec3 side = normalize(cross(forward, worldUp));
    vec3 up = cross(side, forward);
    vec2 q = p;
    q = vec2(q.x * cos(uView.x) - q.y * sin(uView.x), q.x * sin(uView.x) + q.y * cos(uView.x));
    vec3 rd = normalize(forward * 1.2 * uView.z + side * q.x + up * (q.y + 0.5 * uView.y));

    float dist = 0.01;
    float trap = 0.0, glow = 0.0;
    bool hit = false;
    for (int i = 0; i < kSteps; ++i) {
        float d = mandelbox(eye + rd * dist, trap);
        glow += exp(-30.0 * max(d, 0.0)) * 0.006;
        if (d < 0.0006 * dist + 0.0001) { hit = true; break; }
        dist += 0.8 * d;
        if (dist > kFar) break;
    }
    vec3 fogColour = palette(0.2) * 0.05;
    vec3 col = fogColour;
    if (hit) {
        vec3 pos = eye + rd * dist;
        float tr;
        vec2 e = vec2(0.0008 + 0.0008 * dist, 0.0);
        vec3 n = normalize(vec3(mandelbox(pos + e.xyy, tr) - mandelbox(pos - e.xyy, tr),
                                mandelbox(pos + e.yxy, tr) - mandelbox(pos - e.yxy, tr),
                                mandelbox(pos + e.yyx, tr) - mandelbox(pos - e.yyx, tr)));
        vec3 lamp = vec3(path(z + 0.6), z + 0.6);
        vec3 toLamp = lamp - pos;
        float lampDist = length(toLamp);
        float diffuse = max(dot(n, toLamp / lampDist), 0.0) / (1.0 + 0.6 * lampDist * lampDist);
        vec3 base = palette(fract(0.12 * log(trap + 1.0) + 0.05 * pos.z)) * (0.04 + 0.9 * diffuse);
        float pulse = 0.5 + 0.5 * sin(2.0 * pos.z - 4.0 * t);
        float vein = exp(-14.0 * trap) * (0.2 + 2.2 * mid + 3.0 * treble * treble) * (0.4 + 0.6 * pulse);
        base += palette(0.85) * vein;
        col = mix(base, fogColour, 1.0 - exp(-0.2 * dist));
    }
    col += palette(0.6) * glow * (0.3 + 0.8 * beat + 0.6 * mid);
    fragColor = vec4(dither(col), 1.0);
}
