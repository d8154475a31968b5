// Ferrofluid: a black liquid over a magnet; spikes on a hexagonal grid rise with the bass and their
// bands, and the nearly black surface shows only reflections of a studio in palette colours.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float kPuddle = 1.35;
const float kSpacing = 0.15;
const int kSteps = 140;

float gSpikeDrive;
float gTreble;

vec2 hexCentre(vec2 p) {
    vec2 r = vec2(1.0, 1.7320508) * kSpacing;
    vec2 a = (floor(p / r) + 0.5) * r;
    vec2 b = (floor((p - 0.5 * r) / r) + 0.5) * r + 0.5 * r;
    return dot(p - a, p - a) < dot(p - b, p - b) ? a : b;
}

float height(vec2 xz) {
    float r = length(xz);
    if (r > kPuddle) return 0.0;
    float dome = 0.16 * (1.0 + 0.4 * uEnergy.x) * (1.0 - (r / kPuddle) * (r / kPuddle));
    vec2 c = hexCentre(xz);
    float rc = length(c);
    float h = dome;
    if (rc < 0.92 * kPuddle) {
        float band = texture(uSpectrum, 0.03 + 0.55 * rc / kPuddle).r;
        float envelope = smoothstep(0.92 * kPuddle, 0.55 * kPuddle, rc);
        float jitter = (valueNoise(c * 7.0 + 0.7 * uTime.x) - 0.5) * 0.25 * gTreble;
        float spike = envelope * (gSpikeDrive + 0.45 * band + jitter) * 0.55;
        float d = length(xz - c) / (0.5 * kSpacing);
        if (d < 1.0) h += max(spike, 0.0) * pow(1.0 - d, 1.7);
    }
    return h;
}

vec3 studio(vec3 dir) {
    float t = uTime.x;
    float azimuth = atan(dir.x, dir.z);
    float elevation = asin(clamp(dir.y, -1.0, 1.0));
    vec3 col = vec3(0.004, 0.004, 0.008) + palette(0.3) * 0.3 * smoothstep(-0.1, 1.0, dir.y);
    float softAz = abs(mod(azimuth - 0.1 * t + PI, TAU) - PI);
    col += palette(0.2) * 3.0 * smoothstep(0.95, 0.85, softAz) * smoothstep(0.2, 0.3, elevation) * smoothstep(1.1, 1.0, elevation);
    float stripAz = abs(mod(azimuth - 2.3 - 0.1 * t + PI, TAU) - PI);
    col += palette(0.8) * 4.0 * smoothstep(0.12, 0.08, stripAz) * smoothstep(0.05, 0.1, elevation) * smoothstep(0.9, 0.85, elevation);
    vec3 l1 = normalize(vec3(-0.7, 0.5, -0.4));
    vec3 l2 = normalize(vec3(0.5, 0.7, 0.6));
    col += vec3(1.0, 0.95, 0.9) * 3.0 * exp(-(1.0 - dot(dir, l1)) * 300.0);
    col += palette(0.5) * 2.0 * exp(-(1.0 - dot(dir, l2)) * 200.0);
    col += palette(0.6) * exp(-pow(elevation / 0.12, 2.0)) * (0.6 + 1.2 * uTime.z + 1.5 * uFx.x);
    col += palette(0.45) * 0.12 * smoothstep(0.0, -0.4, dir.y);  // light bounced off the floor
    return col;
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    gSpikeDrive = 0.12 + 0.55 * uEnergy.x + 0.25 * uTime.z + 0.35 * uFx.x;
    gTreble = uEnergy.z;
    float yaw = 0.04 * uTime.x + uView.x;
    float pitch = clamp(0.5 + 0.5 * uView.y, 0.15, 1.3);
    float distance = 2.7 / uView.z;
    vec3 target = vec3(0.0, 0.08, 0.0);
    vec3 eye = target + distance * vec3(sin(yaw) * cos(pitch), sin(pitch), cos(yaw) * cos(pitch));
    vec3 forward = normalize(target - eye);
    vec3 side = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(side, forward);
    vec3 rd = normalize(forward * 1.5 + side * p.x + up * p.y);

    vec3 col = vec3(0.0);
    if (rd.y >= 0.0) {
        fragColor = vec4(dither(studio(rd) * 0.15), 1.0);
        return;
    }
    // March the height field from the top of the tallest spike down to the floor.
    float dist = max((eye.y - 1.1) / -rd.y, 0.0);
    float floorT = eye.y / -rd.y;
    bool hit = false;
    for (int i = 0; i < kSteps; ++i) {
        vec3 pos = eye + rd * dist;
        float gap = pos.y - height(pos.xz);
        if (gap < 0.001) { hit = true; break; }
        dist += max(0.3 * gap, 0.003);
        if (dist > floorT + 0.01) break;
    }
    vec3 pos = eye + rd * min(dist, floorT);
    if (hit && length(pos.xz) < kPuddle) {
        vec2 e = vec2(0.004, 0.0);
        vec3 n = normalize(vec3(height(pos.xz - e.xy) - height(pos.xz + e.xy), 2.0 * e.x,
                                height(pos.xz - e.yx) - height(pos.xz + e.yx)));
        float fresnel = 0.05 + 0.95 * pow(1.0 - clamp(dot(n, -rd), 0.0, 1.0), 4.0);
        col = vec3(0.006) + studio(reflect(rd, n)) * fresnel;
    } else {
        // Dark lacquer floor with a faint reflection.
        vec3 n = vec3(0.0, 1.0, 0.0);
        col = vec3(0.008, 0.007, 0.01) + studio(reflect(rd, n)) * 0.08;
    }
    fragColor = vec4(dither(col), 1.0);
}
