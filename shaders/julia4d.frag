// Quaternion-Julia: a 3D slice through the quaternion Julia set z -> z^2 + c, with c travelling a
// closed curve in 4D; distance-estimated ray marching with mother-of-pearl shading.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const int kIterations = 11;
const int kSteps = 120;
const float kBound = 1.6;

vec4 gC;
float gSlice;

vec4 qmul(vec4 a, vec4 b) {
    return vec4(a.x * b.x - dot(a.yzw, b.yzw), a.x * b.yzw + b.x * a.yzw + cross(a.yzw, b.yzw));
}

// Distance estimate; trap gets (min |z.xyz|, min |z|^2).
float julia(vec3 p, out vec2 trap) {
    vec4 z = vec4(p, gSlice);
    vec4 dz = vec4(1.0, 0.0, 0.0, 0.0);
    trap = vec2(1e5);
    float r2 = dot(z, z);
    for (int i = 0; i < kIterations; ++i) {
        dz = 2.0 * qmul(z, dz);
        z = qmul(z, z) + gC;
        r2 = dot(z, z);
        trap = min(trap, vec2(length(z.xyz), r2));
        if (r2 > 4.0) break;
    }
    return 0.25 * sqrt(r2 / max(dot(dz, dz), 1e-12)) * log(max(r2, 1e-12));
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x, bass = uEnergy.x, mid = uEnergy.y, treble = uEnergy.z, beat = uTime.z;
    gC = (0.45 * cos(vec4(0.5, 3.9, 1.4, 1.1) + 0.13 * t * vec4(1.2, 1.7, 1.3, 2.5)) - vec4(0.3, 0.0, 0.0, 0.0)) *
         (1.0 + 0.1 * bass + 0.06 * beat);
    gSlice = 0.15 * sin(0.09 * t) + 0.25 * (mid - 0.3);

    float yaw = 0.3 * uExtra.w + uView.x;
    float pitch = clamp(0.25 + uView.y, -1.45, 1.45);
    float distance = 3.0 / uView.z;
    vec3 eye = distance * vec3(sin(yaw) * cos(pitch), sin(pitch), cos(yaw) * cos(pitch));
    vec3 forward = normalize(-eye);
    vec3 side = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(side, forward);
    vec3 rd = normalize(forward * 1.8 + side * p.x + up * p.y);

    vec3 col = mix(vec3(0.01, 0.01, 0.025), palette(0.1) * 0.04, 0.5) * (1.0 - 0.5 * length(p));
    float b = dot(eye, rd);
    float c = dot(eye, eye) - kBound * kBound;
    float disc = b * b - c;
    float glow = 0.0;
    if (disc > 0.0) {
        float dist = max(-b - sqrt(disc), 0.0);
        float far = -b + sqrt(disc);
        bool hit = false;
        int steps = 0;
        vec2 trap;
        for (int i = 0; i < kSteps; ++i) {
            steps = i;
            vec3 pos = eye + rd * dist;
            float d = julia(pos, trap);
            glow += exp(-40.0 * max(d, 0.0)) * 0.02;
            if (d < 0.0006 * dist) { hit = true; break; }
            dist += 0.9 * d;
            if (dist > far) break;
        }
        if (hit) {
            vec3 pos = eye + rd * dist;
            vec2 tr;
            vec2 e = vec2(0.002 * dist + 0.0005, 0.0);
            vec3 n = normalize(vec3(julia(pos + e.xyy, tr) - julia(pos - e.xyy, tr), julia(pos + e.yxy, tr) - julia(pos - e.yxy, tr),
                                    julia(pos + e.yyx, tr) - julia(pos - e.yyx, tr)));
            float facing = max(dot(n, -rd), 0.0);
            vec3 pearl = palette(0.5 + 0.5 * sin(3.0 * trap.x + 2.0 * (1.0 - facing) + 1.0));
            vec3 light = normalize(vec3(0.6, 0.8, 0.4));
            float diffuse = max(dot(n, light), 0.0);
            float specular = pow(max(dot(reflect(rd, n), light), 0.0), 32.0);
            float rim = pow(max(1.0 - facing, 0.0), 3.0) * (0.3 + 1.5 * treble);
            float ao = 1.0 - float(steps) / float(kSteps);
            col = pearl * (0.15 + 0.85 * diffuse) * ao + vec3(1.0) * specular * 0.6 + palette(0.9) * rim;
            col += palette(0.7) * exp(-6.0 * trap.y) * treble * treble * 2.0;
            float shell = 0.3 + (1.0 - beat);
            col += palette(0.5) * beat * exp(-pow((length(pos) - shell) / 0.04, 2.0)) * 1.5;
        }
    }
    col += palette(0.7) * glow * (0.3 + 0.6 * uTime.w + 0.5 * beat) * uEnergy.w;
    fragColor = vec4(dither(col), 1.0);
}
