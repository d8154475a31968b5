// Polarlicht: aurora curtains of warped noise in 36 sky layers above a mountain ridge, mirrored
// in a lake that the treble ripples.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const int kLayers = 36;

float ridge(float azimuth) {
    return 0.02 + 0.05 * valueNoise(vec2(3.0 * azimuth, 0.5)) + 0.03 * valueNoise(vec2(9.0 * azimuth, 4.5));
}

vec3 aurora(vec3 rd, float t, float band) {
    vec3 col = vec3(0.0);
    if (rd.y <= 0.0) return col;
    for (int i = 0; i < kLayers; ++i) {
        float height = 1.0 + 0.09 * float(i);
        float dist = height / rd.y;
        vec2 pos = rd.xz * dist;
        float warp = valueNoise(pos * 0.25 + vec2(0.03 * t, 0.0)) + 0.5 * valueNoise(pos * 0.6 - vec2(0.0, 0.05 * t));
        float curtain = pow(max(1.0 - abs(sin(0.55 * pos.x + 2.2 * warp + 0.12 * t)), 0.0), 6.0);
        float up = float(i) / float(kLayers - 1);
        vec3 colour = mix(vec3(0.15, 1.0, 0.45), palette(0.85), smoothstep(0.1, 0.9, up));
        colour = mix(colour, palette(0.4), 0.25);
        col += colour * curtain * (0.06 + 0.28 * band * band) * exp(-0.03 * dist);
    }
    return col;
}

vec3 sky(vec3 rd, float t, float band) {
    float azimuth = atan(rd.x, rd.z);
    vec3 col = mix(vec3(0.015, 0.03, 0.06), vec3(0.0, 0.004, 0.015), smoothstep(0.0, 0.6, rd.y));
    vec2 cell = floor(vec2(azimuth, rd.y) * 260.0);
    if (hash21(cell) > 0.997) col += vec3(0.8, 0.85, 1.0) * (0.5 + 0.5 * hash21(cell + 7.0));
    col += aurora(rd, t, band) * (0.8 + 0.6 * uTime.w + 0.5 * uTime.z);
    float mountain = ridge(azimuth);
    if (rd.y < mountain) col = vec3(0.004, 0.006, 0.012) + 0.02 * aurora(vec3(rd.x, 0.3, rd.z), t, band);
    return col;
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w;
    float aspect = uResolution.x * uResolution.w;
    float t = uTime.x + 0.3 * uTime.y;
    vec3 rd = normalize(vec3(p.x, p.y + 0.12, 1.2 * uView.z));
    float pitch = 0.1 + uView.y;
    rd = vec3(rd.x, rd.y * cos(pitch) + rd.z * sin(pitch), -rd.y * sin(pitch) + rd.z * cos(pitch));
    rd = normalize(vec3(rd.x * cos(uView.x) + rd.z * sin(uView.x), rd.y, -rd.x * sin(uView.x) + rd.z * cos(uView.x)));

    float band = texture(uSpectrum, mix(0.03, 0.95, clamp(p.x / aspect + 0.5, 0.0, 1.0))).r;
    vec3 col;
    if (rd.y >= 0.0) {
        col = sky(rd, t, band);
    } else {
        // The lake mirrors the sky, rippled by the treble.
        float dist = 1.0 / max(-rd.y, 0.02);
        vec2 pos = rd.xz * dist;
        float amplitude = 0.01 + 0.03 * uEnergy.z;
        vec2 ripple = vec2(valueNoise(pos * 3.0 + vec2(0.0, 0.4 * t)), valueNoise(pos * 3.0 + vec2(5.0, -0.3 * t))) - 0.5;
        vec3 mirrored = normalize(vec3(rd.x + amplitude * ripple.x, -rd.y + amplitude * ripple.y, rd.z));
        col = sky(mirrored, t, band) * 0.55;
    }
    fragColor = vec4(dither(col), 1.0);
}
