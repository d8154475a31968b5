// Wolkenflug: a flight over a sea of clouds into the sunrise; the clouds are ray-marched 3D value
// noise, towers pile up with intensity and bass, and beats and drops flash lightning inside them.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const vec3 kSun = vec3(0.0, 0.0995, 0.995);
const float kLayerTop = 1.4;
const int kSteps = 56;
const float kMaxLength = 14.0;

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = i.x + 57.0 * i.y + 113.0 * i.z;
    float a = mix(hash11(n), hash11(n + 1.0), f.x);
    float b = mix(hash11(n + 57.0), hash11(n + 58.0), f.x);
    float c = mix(hash11(n + 113.0), hash11(n + 114.0), f.x);
    float d = mix(hash11(n + 170.0), hash11(n + 171.0), f.x);
    return mix(mix(a, b, f.y), mix(c, d, f.y), f.z);
}

float fbm(vec3 p, int octaves) {
    float sum = 0.0, amp = 0.5, norm = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (i >= octaves) break;
        sum += amp * noise3(p);
        norm += amp;
        p *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

float density(vec3 pos, float drift, float towerBoost, int octaves) {
    float h = pos.y;
    float tower = 0.35 + 0.5 * valueNoise(pos.xz * 0.08) + towerBoost;
    float shape = smoothstep(0.0, 0.15, h) * smoothstep(tower, 0.4 * tower, h);
    vec3 q = pos * vec3(0.55, 0.9, 0.55) + vec3(drift, 0.0, 0.4 * drift);
    return max(fbm(q, octaves) * shape - 0.3, 0.0) * 4.0;
}

vec3 sky(vec3 rd, float beat) {
    vec3 horizon = mix(vec3(1.0, 0.55, 0.32), palette(0.9), 0.3);
    vec3 zenith = mix(vec3(0.03, 0.05, 0.16), palette(0.1) * 0.2, 0.3);
    vec3 col = mix(horizon, zenith, smoothstep(-0.05, 0.5, rd.y));
    float c = max(dot(rd, kSun), 0.0);
    vec3 sunColour = vec3(1.0, 0.75, 0.5);
    col += sunColour * (pow(c, 800.0) * 8.0 + pow(c, 40.0) * 0.35 + pow(c, 6.0) * 0.08);
    return col * (0.9 + 0.3 * beat);
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float t = uTime.x, beat = uTime.z, bass = uEnergy.x;
    float roll = 0.05 * sin(0.13 * t);
    vec3 eye = vec3(0.8 * sin(0.05 * t), 2.6 + 0.15 * sin(0.21 * t), 0.8 * uTime.y);
    vec3 rd = normalize(vec3(p.x * cos(roll) - p.y * sin(roll), p.x * sin(roll) + p.y * cos(roll), 1.4 * uView.z));
    float pitch = -0.12 + uView.y;
    rd = vec3(rd.x, rd.y * cos(pitch) + rd.z * sin(pitch), -rd.y * sin(pitch) + rd.z * cos(pitch));
    rd = vec3(rd.x * cos(uView.x) + rd.z * sin(uView.x), rd.y, -rd.x * sin(uView.x) + rd.z * cos(uView.x));

    vec3 background = sky(rd, beat);
    vec3 col = vec3(0.0);
    float transmittance = 1.0;
    float firstHit = kMaxLength;
    if (rd.y < 0.0) {
        float t0 = (eye.y - kLayerTop) / -rd.y;
        float t1 = min(eye.y / -rd.y, t0 + kMaxLength);
        float stepLength = (t1 - t0) / float(kSteps);
        float jitter = hash21(gl_FragCoord.xy + fract(t) * 17.0);
        float drift = 0.06 * t;
        float towerBoost = 0.25 * uFx.y + 0.15 * bass;
        float flash = 2.5 * uFx.x + 1.5 * bass * max(beat - 0.6, 0.0);
        float boltSlot = floor(t / 2.0);
        vec3 bolt = eye + vec3(6.0 * hash11(boltSlot) - 3.0, -1.8, 4.0 + 6.0 * hash11(boltSlot + 7.0));
        vec3 ambient = mix(vec3(0.25, 0.28, 0.42), palette(0.2), 0.25) * 0.55;
        vec3 sunLight = vec3(1.0, 0.72, 0.5) * 1.3;
        for (int i = 0; i < kSteps; ++i) {
            float tt = t0 + (float(i) + jitter) * stepLength;
            vec3 pos = eye + rd * tt;
            float d = density(pos, drift, towerBoost, 4);
            if (d <= 0.0) continue;
            firstHit = min(firstHit, tt);
            float shadow = density(pos + kSun * 0.35, drift, towerBoost, 2);
            float lit = exp(-5.0 * shadow);
            vec3 sampleColour = ambient * (0.6 + 0.4 * pos.y / kLayerTop) + sunLight * lit;
            sampleColour += vec3(0.75, 0.8, 1.0) * exp(-0.6 * length(pos - bolt)) * 4.0 * flash;
            float alpha = 1.0 - exp(-1.8 * d * stepLength);
            col += transmittance * alpha * sampleColour;
            transmittance *= 1.0 - alpha;
            if (transmittance < 0.02) break;
        }
    }
    col += transmittance * background;
    float fog = 1.0 - exp(-0.035 * (firstHit < kMaxLength ? firstHit : 0.0));
    col = mix(col, sky(normalize(vec3(rd.x, 0.02, rd.z)), beat), fog);
    fragColor = vec4(dither(col), 1.0);
}
