// Apollonius-Höhlen: caves of nested spheres from folding and sphere inversion; pearls at the
// sphere centres glow with the treble.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const int kIterations = 8;
const int kSteps = 110;
const float kFar = 6.0;

float gStrength;

float apollonian(vec3 p, out vec4 trap) {
    float scale = 1.0;
    trap = vec4(1e5);
    for (int i = 0; i < kIterations; ++i) {
        p = -1.0 + 2.0 * fract(0.5 * p + 0.5);
        float r2 = dot(p, p);
        trap = min(trap, vec4(abs(p), r2));
        float k = gStrength / r2;
        p *= k;
        scale *= k;
    }
    return 0.25 * abs(p.y) / scale;
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x, beat = uTime.z, treble = uEnergy.z;
    gStrength = 1.1 + 0.12 * sin(0.05 * t) + 0.08 * uEnergy.x;

    float z = 0.08 * uTime.y;
    // The path follows the open corridor along the cell edges x = y = 1 (period 2), where the
    // estimate stays above 0.08 for every strength the bass can give; nearer the cell centres the
    // spheres cross any straight path and the camera would fly through them.
    vec3 eye = vec3(1.0 + 0.5 * sin(0.07 * t), 1.0 + 0.4 * sin(0.05 * t), z);
    vec3 forward = normalize(vec3(0.25 * sin(0.05 * t + 1.0), 0.1 * cos(0.06 * t), 1.0));
    float yaw = uView.x, pitch = uView.y;
    forward.xz = vec2(forward.x * cos(yaw) + forward.z * sin(yaw), -forward.x * sin(yaw) + forward.z * cos(yaw));
    forward.yz = vec2(forward.y * cos(pitch) + forward.z * sin(pitch), -forward.y * sin(pitch) + forward.z * cos(pitch));
    vec3 side = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(side, forward);
    vec3 rd = normalize(forward * 1.4 * uView.z + side * p.x + up * p.y);

    vec3 fogColour = palette(0.2) * 0.08;
    float dist = 0.0;
    vec4 trap = vec4(0.0);
    bool hit = false;
    int steps = 0;
    for (int i = 0; i < kSteps; ++i) {
        steps = i;
        float d = apollonian(eye + rd * dist, trap);
        if (d < 0.0004 * dist + 0.00005) { hit = true; break; }
        dist += d;
        if (dist > kFar) break;
    }
    vec3 col = fogColour;
    if (hit) {
        vec3 pos = eye + rd * dist;
        vec4 tr;
        vec2 e = vec2(0.0004 * dist + 0.0001, 0.0);
        vec3 n = normalize(vec3(apollonian(pos + e.xyy, tr) - apollonian(pos - e.xyy, tr),
                                apollonian(pos + e.yxy, tr) - apollonian(pos - e.yxy, tr),
                                apollonian(pos + e.yyx, tr) - apollonian(pos - e.yyx, tr)));
        vec3 light = normalize(vec3(0.5, 0.8, -0.3));
        float diffuse = max(dot(n, light), 0.0);
        float viewLight = max(dot(n, -rd), 0.0);
        float ao = 1.0 - float(steps) / float(kSteps);
        vec3 base = mix(palette(clamp(trap.y * 0.8, 0.0, 1.0)), palette(clamp(trap.z, 0.0, 1.0)), clamp(trap.x, 0.0, 1.0));
        base *= (0.1 + 0.6 * diffuse + 0.5 * viewLight) * ao;
        float pearl = exp(-trap.w * 30.0);
        base += palette(0.9) * pearl * (0.2 + 2.0 * treble * treble + beat);
        col = mix(base, fogColour, 1.0 - exp(-0.45 * dist));
    }
    fragColor = vec4(dither(col), 1.0);
}
