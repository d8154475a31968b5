// Mäusekino: a 1980s hi-fi display with a segment spectrum matrix and two VU meters.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const vec2 kField = vec2(0.95, 0.42);
const vec2 kFieldCentre = vec2(0.0, 0.1);

float roundedBox(vec2 p, vec2 halfSize, float radius) {
    vec2 q = abs(p) - halfSize + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

vec3 rowColour(float row) {
    vec3 c = row < 0.6 ? vec3(0.15, 1.0, 0.3) : (row < 0.85 ? vec3(1.0, 0.85, 0.1) : vec3(1.0, 0.15, 0.1));
    return mix(c, palette(row), 0.25);
}

// Edges and lines are sized in pixels of a 720-row picture (px: a pixel of this one). Below 720
// rows an edge keeps its anti-aliasing over a pixel of this picture, moved in so that it adds the
// share of the 720-row one, and a line a pixel wide takes the light of its true width: in the
// picture's own pixels the segments' edges and the meters' lines covered a larger share of a small
// picture (a 180-row one came out a fifth brighter).
float edgeOffset(float px) {
    return 0.5 * (px * pictureUnit() - px);
}

// Coverage of a shape whose signed distance is d, anti-aliased outward from distance `from`.
float inside(float d, float from, float px) {
    float start = from + edgeOffset(px);
    return 1.0 - smoothstep(start, start + px, d);
}

vec3 matrix(vec2 p, float px) {
    vec2 q = (p - kFieldCentre) / kField + 0.5;
    if (q.x < 0.0 || q.x >= 1.0 || q.y < 0.0 || q.y >= 1.0) return vec3(0.0);
    vec2 cell = q * vec2(32.0, 16.0);
    vec2 id = floor(cell);
    vec2 local = (fract(cell) - 0.5) * kField / vec2(32.0, 16.0);
    float d = roundedBox(local, kField / vec2(32.0, 16.0) * vec2(0.36, 0.32), 0.003);
    float shape = inside(d, 0.0, px);
    vec2 sp = texture(uSpectrum, (id.x + 0.5) / 32.0).rg;
    float row = (id.y + 0.5) / 16.0;
    float lit = step(id.y + 0.5, sp.x * 16.0);
    float peakRow = floor(clamp(sp.y, 0.0, 0.999) * 16.0);
    lit = max(lit, step(0.04, sp.y) * (1.0 - step(0.5, abs(id.y - peakRow))));
    float brightness = mix(0.05, 1.0 + 0.5 * uTime.z, lit);
    return rowColour(row) * shape * brightness;
}

vec3 meter(vec2 p, vec2 centre, float value, float px) {
    vec2 q = p - centre;
    float face = roundedBox(q, vec2(0.2, 0.12), 0.02);
    if (face > 2.0 * px) return vec3(0.0);
    vec3 col = vec3(0.06, 0.05, 0.03) * (1.0 - smoothstep(-px, px, face));
    col += vec3(0.9, 0.8, 0.55) * 0.5 * (1.0 - smoothstep(0.0, px, abs(face + 0.004))) * pictureUnit();
    vec2 pivot = centre - vec2(0.0, 0.1);
    vec2 v = p - pivot;
    float angle = atan(v.x, v.y);
    float dist = length(v);
    float scale = step(abs(angle), 0.9) * (1.0 - smoothstep(0.0, 1.5 * px, abs(dist - 0.17))) * pictureUnit();
    float red = step(0.45, angle);
    vec3 scaleColour = mix(vec3(1.0, 0.9, 0.6), vec3(1.0, 0.2, 0.1), red);
    float ticks = step(abs(angle), 0.9) * step(abs(fract(angle / 0.18 + 0.5) - 0.5), 0.08) * step(0.17, dist) * step(dist, 0.19);
    col += scaleColour * (0.8 * scale + 0.7 * ticks);
    float needleAngle = -0.9 + 1.8 * clamp(value, 0.0, 1.0);
    vec2 dir = vec2(sin(needleAngle), cos(needleAngle));
    float along = dot(v, dir);
    float across = abs(v.x * dir.y - v.y * dir.x);
    float needle = step(0.0, along) * step(along, 0.2) * inside(across, 0.0015, px);
    col += vec3(1.0, 0.35, 0.15) * 1.4 * needle;
    col += mix(vec3(1.0, 0.8, 0.5), palette(0.5), 0.3) * 0.12 * (1.0 - smoothstep(-0.1, 0.02, face)) * (0.6 + 0.4 * value);
    return col;
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w);
    float px = uResolution.w / max(uView.z, 0.01);
    vec3 col = matrix(p, px);
    col += meter(p, vec2(-0.3, -0.33), uStereo.x, px);
    col += meter(p, vec2(0.3, -0.33), uStereo.y, px);
    // Glass reflection and tube lines.
    col += vec3(0.6, 0.7, 0.8) * 0.03 * smoothstep(0.2, 0.5, p.y - 0.4 * p.x + 0.1) * step(abs(p.x), 0.6);
    col *= 0.85 + 0.15 * sin(gl_FragCoord.y * 2.2);
    fragColor = vec4(dither(col), 1.0);
}
