// Nebel: a glowing nebula from double domain warping of four-octave value noise.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const mat2 kOctave = mat2(0.8, 0.6, -0.6, 0.8);

float fbm(vec2 p) {
    float sum = 0.0, amp = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += amp * valueNoise(p);
        p = kOctave * p * 2.03;
        amp *= 0.5;
    }
    return sum / 0.9375;
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w) * 1.7;
    float bass = uEnergy.x, mid = uEnergy.y, treble = uEnergy.z, beat = uTime.z, level = uTime.w;
    float drift = 0.03 * uTime.x;
    float warp = 1.6 + 2.2 * bass + 0.8 * beat;
    vec2 q = vec2(fbm(p + vec2(0.0, drift)), fbm(p + vec2(5.2, 1.3) - drift));
    vec2 travel = vec2(0.15, 0.126) * uTime.y;
    vec2 r = vec2(fbm(p + warp * q + vec2(1.7, 9.2) + travel), fbm(p + warp * q + vec2(8.3, 2.8) + travel.yx));
    float f = fbm(p + warp * r);

    float density = smoothstep(0.35, 0.85, f);
    density *= density;
    vec3 col = mix(palette(0.2 + 0.6 * q.x), palette(0.9 * r.y), 0.5) * density;
    col += palette(0.6) * pow(r.x, 5.0) * (0.3 + 1.5 * mid);
    col += palette(0.95) * pow(max(f - 0.6, 0.0) * 2.5, 3.0) * (0.2 + 2.0 * treble);
    col *= 0.3 + 0.8 * level + 0.5 * beat;
    fragColor = vec4(dither(col), 1.0);
}
