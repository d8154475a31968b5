// Plasmakugel: lightning bolts from the electrode to the glass of a plasma ball, one band each.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float kRadius = 0.4;
const vec2 kCentre = vec2(0.0, 0.04);

float noise1(float x) {
    float i = floor(x), f = fract(x);
    return mix(hash11(i), hash11(i + 1.0), f * f * (3.0 - 2.0 * f)) * 2.0 - 1.0;
}

// Glow of a jagged stroke from a to b; fine is the scale of the finest noise octave. The core's
// half width is w0 plus a pixel of a 720-row picture (px: a pixel of this one): a pixel of every
// picture made the bolts of a small picture cover a larger share of it.
float stroke(vec2 p, vec2 a, vec2 b, float seed, float t, float fine, float w0, float px) {
    float width = w0 + px * pictureUnit();
    vec2 dir = b - a;
    float len = length(dir);
    dir /= len;
    vec2 rel = p - a;
    float s = clamp(dot(rel, dir) / len, 0.0, 1.0);
    float across = rel.x * dir.y - rel.y * dir.x;
    float envelope = sin(PI * s);
    float offset = 0.05 * noise1(4.0 * s + 7.0 * t + seed) + 0.025 * noise1(9.0 * s - 11.0 * t + 3.0 * seed) +
                   0.012 * fine * noise1(23.0 * s + 19.0 * t + 5.0 * seed);
    vec2 onStroke = a + dir * s * len;
    float d = length(p - onStroke - vec2(dir.y, -dir.x) * offset * envelope * len);
    d = max(d, abs(across - offset * envelope * len) * step(0.0, s) * step(s, 1.0));
    return pictureLine(d, w0, 1.0, px) + 0.25 * width / (d + width);
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w) - kCentre;
    float px = uResolution.w / max(uView.z, 0.01);
    float t = uTime.x, beat = uTime.z, drop = uFx.x, level = uTime.w;
    float r = length(p);
    vec3 col = vec3(0.0);

    // Dark base under the ball.
    float baseTop = -kRadius * 0.82;
    float baseWidth = mix(0.22, 0.3, clamp((baseTop - p.y) / 0.2, 0.0, 1.0));
    float base = step(p.y, baseTop) * step(baseTop - 0.22, p.y) * step(abs(p.x), baseWidth);
    col += vec3(0.025, 0.022, 0.03) * base * (0.7 + 0.3 * cos(p.x * 8.0));

    if (r < kRadius + 0.03) {
        int bolts = min(3 + int(11.0 * clamp(1.3 * level + drop, 0.0, 1.0)), 14);
        float fine = 0.4 + 1.5 * uEnergy.z;
        vec3 inner = mix(vec3(0.25, 0.08, 0.4), palette(0.7), 0.3) * 0.12 * (1.0 - r / kRadius);
        col += inner * step(r, kRadius);
        for (int k = 0; k < 14; ++k) {
            if (k >= bolts) break;
            float h = hash11(float(k) * 3.17 + 1.0);
            float angle = float(k) * 2.399 + 0.6 * sin(0.37 * t + 5.0 * h) + 0.25 * sin(1.3 * t + float(k));
            vec2 end = kRadius * 0.98 * vec2(cos(angle), sin(angle));
            vec2 start = 0.05 * normalize(end);
            float band = texture(uSpectrum, 0.04 + 0.8 * h).r;
            float flicker = 0.75 + 0.25 * sin(31.0 * t + 9.0 * h) * sin(17.0 * t + float(k));
            float strength = (0.35 + 1.3 * band + 0.8 * beat + 1.2 * drop) * flicker;
            vec3 tint = mix(vec3(0.85, 0.45, 1.0), palette(h), 0.45);
            float g = stroke(p, start, end, float(k) * 13.1, t, fine, 0.0035, px);
            // A side branch near the glass.
            vec2 forkStart = mix(start, end, 0.72);
            vec2 forkEnd = forkStart + 0.12 * vec2(cos(angle + 0.7), sin(angle + 0.7));
            g += 0.5 * stroke(p, forkStart, forkEnd, float(k) * 5.7 + 2.0, t, fine, 0.0025, px);
            g += 1.5 * exp(-dot(p - end, p - end) / 0.0005);
            col += tint * g * strength * 0.35;
        }
        col += mix(vec3(1.0, 0.7, 1.0), palette(0.8), 0.3) * exp(-r * r / 0.0025) * (0.6 + 1.2 * beat + 1.5 * drop);
    }
    // Glass rim and highlights.
    col += vec3(0.5, 0.55, 0.75) * 0.25 * pictureLine(r - kRadius, 0.004, 1.0, px);
    vec2 hl = p - vec2(-0.17, 0.2);
    col += vec3(0.8, 0.85, 1.0) * 0.18 * exp(-dot(hl, hl * vec2(1.0, 3.0)) / 0.002) * step(r, kRadius);
    fragColor = vec4(dither(col), 1.0);
}
