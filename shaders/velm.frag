// Velm: a glowing ring deformed by the spectrum, with a peak ring, an echo ring, rays and a core.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

vec2 rotate2(vec2 p, float a) {
    float c = cos(a), s = sin(a);
    return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// Band position of a point: bass at the bottom, treble at the top, mirrored left and right.
float bandPos(vec2 p) {
    return atan(p.y, abs(p.x)) / PI + 0.5;
}

void main() {
    vec2 pix = gl_FragCoord.xy - 0.5 * uResolution.xy;
    vec2 p = viewInverse2D(pix / uResolution.y);
    float px = uResolution.w / max(uView.z, 0.01);
    float r = length(p) + 1e-5;
    float bass = uEnergy.x, beat = uTime.z, glow = uEnergy.w, t = uTime.x;

    vec2 pm = rotate2(p, 0.35 * sin(0.07 * t));
    float u = bandPos(pm);
    float right = smoothstep(-0.08, 0.08, pm.x / r);
    vec2 sp = mix(spectrumSide(u, 0.0), spectrumSide(u, 1.0), right);
    float s = sp.x;
    float base = 0.165 + 0.03 * bass + 0.02 * beat;
    float R = base + 0.17 * s;
    float d = r - R;
    float w0 = 0.0018 + 0.0035 * s;
    float halo = 0.012 / (abs(d) + 0.012) * (0.12 + 0.35 * s) * glow;
    vec3 col = palette(0.85 * u + 0.08) * (1.25 * pictureLine(d, w0, 0.7, px) + halo);

    // Thin inner ring at the peaks.
    float peakR = 0.84 * base + 0.08 * sp.y;
    col += palette(1.0 - u) * 0.5 * pictureLine(r - peakR, 0.0012, 0.7, px);

    // Echo ring of the mono spectrum, turning the other way.
    float u3 = bandPos(rotate2(p, -0.05 * t));
    float s3 = texture(uSpectrum, u3).r;
    float echoR = R + 0.04 + 0.1 * s3;
    col += palette(0.85 * u3 + 0.2) * (0.18 + 0.35 * s3) * pictureLine(r - echoR, 0.0025, 0.7, px);

    // One ray per band outside the ring.
    float bands = float(max(uCounts.x, 1));
    float cell = u * bands;
    float centre = (floor(cell) + 0.5) / bands;
    float sr = mix(spectrumSide(centre, 0.0).x, spectrumSide(centre, 1.0).x, right);
    float across = abs(fract(cell) - 0.5) / bands * PI * r;
    float len = 0.015 + 0.16 * sr * sr;
    float along = smoothstep(R, R + 0.01, r) * (1.0 - smoothstep(R + 0.6 * len, R + len, r));
    col += palette(0.85 * centre + 0.08) * 0.55 * sr * along * pictureLine(across, 0.0012, 0.7, px);

    // Core inside the ring.
    float core = pow(smoothstep(R, 0.0, r), 3.0) * (0.03 + 0.25 * bass * bass + 0.18 * beat);
    col += palette(0.5) * core;

    col *= 1.0 + 0.2 * beat;
    fragColor = vec4(dither(col), 1.0);
}
