// Wasser: an ocean at sunset; a sharp-crested wave height field, ray-marched, whose octaves follow
// bass, mid and treble, under a low sun.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const vec3 kSun = vec3(0.0, 0.0698, 0.9976);
const float kSunRadius = 0.075;

float octaveEnergy(int i) {
    return i < 2 ? uEnergy.x : (i < 5 ? uEnergy.y : uEnergy.z);
}

float waves(vec2 xz, int octaves, float t) {
    float freq = 0.18;
    float amp = 0.32 * (0.4 + uEnergy.x);
    float angle = 0.0;
    float h = 0.0;
    for (int i = 0; i < 8; ++i) {
        if (i >= octaves) break;
        vec2 dir = vec2(cos(angle), sin(angle));
        float x = dot(dir, xz) * freq + t * (0.9 + 0.25 * float(i));
        h += amp * exp(sin(x) - 1.0) * (0.5 + octaveEnergy(i));
        freq *= 1.9;
        amp *= 0.42;
        angle += 1.7;
    }
    return h;
}

// The sky without the sun's disc: what the sea's far edge and the haze over it show, since the disc
// (lower than its own radius) sits partly behind the horizon and must not colour the level sky.
vec3 skyDome(vec3 rd, float angle) {
    vec3 col = mix(vec3(0.42, 0.16, 0.09), mix(vec3(0.03, 0.035, 0.1), palette(0.2) * 0.12, 0.3), smoothstep(0.0, 0.3, rd.y));
    // Warm glow stretched along the horizon.
    col += vec3(1.0, 0.4, 0.15) * exp(-abs(rd.y) * 14.0) * exp(-abs(rd.x) * 2.0) * 0.45;
    // Two thin cloud streaks.
    float streak = exp(-pow((rd.y - 0.11) / 0.008, 2.0)) + 0.7 * exp(-pow((rd.y - 0.19) / 0.006, 2.0));
    streak *= 0.5 + 0.5 * valueNoise(vec2(rd.x * 12.0, 0.5));
    col = mix(col, vec3(0.35, 0.15, 0.12), streak * 0.6);
    return col + vec3(1.0, 0.5, 0.25) * 0.12 * exp(-angle * 10.0);
}

float sunAngle(vec3 rd) {
    return acos(clamp(dot(rd, kSun), -1.0, 1.0));
}

// The sky seen above the sea: the dome and the low sun, redder at the bottom, darker towards the rim.
vec3 sky(vec3 rd) {
    float angle = sunAngle(rd);
    vec3 col = skyDome(rd, angle);
    if (angle < kSunRadius) {
        float rim = angle / kSunRadius;
        float bottom = clamp((kSun.y - rd.y) / kSunRadius * 0.5 + 0.5, 0.0, 1.0);
        vec3 sunColour = mix(vec3(1.0, 0.85, 0.55), vec3(1.0, 0.35, 0.12), bottom) * 3.0;
        col = mix(col, sunColour * (1.0 - 0.45 * rim * rim), smoothstep(1.0, 0.9, rim));
    }
    return col * (1.0 + 0.4 * uTime.z);
}

// The level sky at the horizon under a ray: missed rays and the fog over the sea.
vec3 horizonSky(vec3 rd) {
    vec3 level = normalize(vec3(rd.x, 0.0, rd.z));
    return skyDome(level, sunAngle(level)) * (1.0 + 0.4 * uTime.z);
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x;
    vec3 eye = vec3(0.0, 2.2, 1.2 * uTime.y);
    vec3 rd = normalize(vec3(p.x, p.y + 0.02, 1.3 * uView.z));
    float pitch = 0.04 + uView.y;
    rd = vec3(rd.x, rd.y * cos(pitch) + rd.z * sin(pitch), -rd.y * sin(pitch) + rd.z * cos(pitch));
    rd = normalize(vec3(rd.x * cos(uView.x) + rd.z * sin(uView.x), rd.y, -rd.x * sin(uView.x) + rd.z * cos(uView.x)));

    vec3 col;
    if (rd.y >= 0.0) {  // a rising ray never meets the sea below the eye
        col = sky(rd);
    } else {
        // A ray that runs out of steps skims the crests towards the horizon: it ends on the sea where it
        // stopped, under the fog; only one that passes the far limit sees nothing but haze.
        float dist = 0.0;
        bool beyond = false;
        for (int i = 0; i < 90; ++i) {
            vec3 pos = eye + rd * dist;
            float gap = pos.y - waves(pos.xz, 4, t);
            if (gap < 0.002 * dist) break;
            dist += clamp(0.6 * gap, 0.01, 1.0 + 0.02 * dist);
            if (dist > 120.0) { beyond = true; break; }
        }
        if (!beyond) {
            vec3 pos = eye + rd * dist;
            float e = 0.02 + 0.002 * dist;
            float h = waves(pos.xz, 8, t);
            vec3 n = normalize(vec3(h - waves(pos.xz + vec2(e, 0.0), 8, t), e, h - waves(pos.xz + vec2(0.0, e), 8, t)));
            vec3 v = -rd;
            float fresnel = 0.04 + 0.96 * pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 5.0);
            vec3 deep = mix(vec3(0.004, 0.02, 0.045), palette(0.1) * 0.04, 0.3);
            vec3 reflected = reflect(rd, n);
            reflected.y = abs(reflected.y);
            vec3 water = mix(deep, sky(reflected), fresnel);
            float foam = smoothstep(0.75, 1.0, h / (0.6 + 1.6 * uEnergy.x)) * 0.15 * (0.4 + uEnergy.z);
            water += vec3(foam);
            col = mix(water, horizonSky(rd), 1.0 - exp(-0.02 * dist));
        } else {
            col = horizonSky(rd);
        }
    }
    fragColor = vec4(dither(col), 1.0);
}
