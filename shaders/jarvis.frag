// Jarvis: a holographic head-up display of rings, ticks, arcs and a radar sweep.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

// A band of half width w (picture heights) whose edge fades over 1.5 px (px: a pixel of this
// picture). The fade's share is that of a 720-row picture: below 720 rows it still runs over 1.5 px
// of this picture, moved in by the difference (and where that leaves no core, dimmed to the light
// of its true width); over 1.5 px of every picture the thin rings and ticks covered a larger share
// of a small picture.
float band(float d, float w, float px) {
    float start = max(w + 0.75 * (px * pictureUnit() - px), 0.0);
    float light = (w + 0.75 * px * pictureUnit()) / (start + 0.75 * px);
    return (1.0 - smoothstep(start, start + 1.5 * px, abs(d))) * light;
}

// Angle of p as a fraction of a turn, 0..1, shifted by a turn offset.
float turn(vec2 p, float offset) {
    return fract(atan(p.y, p.x) / TAU + offset);
}

float hexGrid(vec2 p) {
    p *= 14.0;
    vec2 r = vec2(1.0, 1.7320508);
    vec2 a = mod(p, r) - 0.5 * r;
    vec2 b = mod(p - 0.5 * r, r) - 0.5 * r;
    vec2 g = dot(a, a) < dot(b, b) ? a : b;
    vec2 q = abs(g);
    float edge = 0.5 - max(dot(q, normalize(vec2(1.0, 1.7320508))), q.x);
    return 1.0 - smoothstep(0.0, 0.06, edge);
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w);
    float px = uResolution.w / max(uView.z, 0.01);
    float r = length(p);
    float t = uTime.x, beat = uTime.z, level = uTime.w;
    vec3 cyan = mix(vec3(0.25, 0.85, 1.0), palette(0.3), 0.3);
    vec3 accent = mix(vec3(0.4, 0.95, 1.0), palette(0.8), 0.45);
    vec3 col = vec3(0.0);

    col += cyan * 0.05 * hexGrid(p) * (1.0 - smoothstep(0.2, 0.9, r));

    // Ring 1: 96 bars, left channel on the left, right channel on the right.
    float a1 = turn(p, -0.02 * t + 0.25);
    float seg = floor(a1 * 96.0);
    float centre = (seg + 0.5) / 96.0;
    float right = step(0.5, centre);
    float pos = right > 0.5 ? (centre - 0.5) * 2.0 : 1.0 - centre * 2.0;
    float s = spectrumSide(0.02 + 0.9 * pos, right).x;
    float inSeg = step(abs(fract(a1 * 96.0) - 0.5), 0.32);
    float bar = inSeg * step(0.30, r) * (1.0 - smoothstep(0.30 + 0.12 * s, 0.30 + 0.12 * s + px, r));
    col += mix(cyan, accent, s) * bar * (0.35 + 0.9 * s);

    // Ring 2: 180 ticks turning the other way.
    float a2 = turn(p, 0.015 * t);
    float tick = step(abs(fract(a2 * 180.0) - 0.5), 0.18) * band(r - 0.47, 0.008 + 0.006 * step(0.8, fract(a2 * 18.0)), px);
    col += cyan * 0.45 * tick;

    // Ring 3: three arcs for bass, mid and treble.
    float a3 = turn(p, 0.25);
    for (int k = 0; k < 3; ++k) {
        float e = k == 0 ? uEnergy.x : (k == 1 ? uEnergy.y : uEnergy.z);
        float c = (float(k) + 0.5) / 3.0;
        float dist = abs(fract(a3 - c + 0.5) - 0.5);
        float arc = step(dist, (0.04 + 0.12 * clamp(e, 0.0, 1.0)));
        col += accent * 0.8 * arc * band(r - 0.53, 0.006, px);
    }

    // Ring 4: 24 dashes.
    float a4 = turn(p, -0.01 * t);
    col += cyan * 0.35 * step(abs(fract(a4 * 24.0) - 0.5), 0.25) * band(r - 0.6, 0.003, px);
    col += cyan * 0.25 * band(r - 0.64, 0.0015, px);

    // Radar sweep.
    float behind = fract(0.25 * t - turn(p, 0.0));
    col += cyan * 0.35 * exp(-behind * 12.0) * (1.0 - smoothstep(0.58, 0.62, r)) * step(0.18, r);

    // Core and waveform circle.
    float wi = turn(p, 0.25) * 511.0;
    float wave = texelFetch(uWaveform, int(wi), 0).r;
    col += accent * band(r - (0.16 + 0.025 * wave), 0.002, px);
    col += accent * exp(-r * r / 0.004) * (0.25 + 0.9 * beat);
    col += cyan * 0.3 * band(r - 0.1, 0.002 + 0.004 * beat, px);

    // Scan lines.
    col *= 0.82 + 0.18 * sin(gl_FragCoord.y * 1.6 + 6.0 * t);
    col *= 0.8 + 0.4 * level;
    fragColor = vec4(dither(col), 1.0);
}
