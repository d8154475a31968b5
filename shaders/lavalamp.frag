// Lavalampe: warm wax blobs rising and sinking in a glass lamp, a metaball field with a bulge normal.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float kTop = 0.5;
const float kBottom = -0.5;

float waxField(vec2 p, float T, float bass, float beat, float halfWidth) {
    float field = 0.0;
    for (int i = 0; i < 9; ++i) {
        vec3 h = hash31(float(i) * 7.31 + 2.0);
        float speed = 0.6 + 0.8 * h.x;
        float c = 0.5 - 0.5 * cos(0.35 * speed * T + TAU * (float(i) / 9.0 + 0.2 * h.y));
        float rise = pow(max(c, 0.0), 0.8);  // lingers at the top
        vec2 centre = vec2((h.z - 0.5) * 1.3 * halfWidth + 0.03 * sin(0.7 * T + 5.0 * h.x), mix(-0.4, 0.42, rise));
        float radius = (0.07 + 0.08 * h.x) * (1.0 + 0.25 * bass + 0.06 * beat);
        vec2 d = (p - centre) * vec2(1.0, 0.85);
        float dist2 = max(dot(d, d), 1e-5);
        // Only the neighbourhood of a blob counts, so nine blobs do not flood the whole glass.
        field += radius * radius / dist2 * (1.0 - smoothstep(0.9 * radius, 1.25 * radius, sqrt(dist2)));
    }
    float lake = kBottom + 0.06 + 0.015 * sin(14.0 * p.x + 0.8 * T) + 0.01 * sin(23.0 * p.x - 1.3 * T);
    float above = max(p.y - lake, 0.0);
    field += 0.0036 / max(above * above, 1e-5) + step(p.y, lake) * 10.0;
    return field;
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w);
    float px = uResolution.w / max(uView.z, 0.01);
    float bass = uEnergy.x, beat = uTime.z, level = uTime.w;
    float T = 0.6 * uTime.y + 0.15 * uTime.x;

    // Seen close up: the glass fills the picture, its sides are the picture's sides.
    float glassHalfWidth = 0.5 * uResolution.x * uResolution.w / max(uView.z, 0.01);
    vec3 col = vec3(0.004, 0.003, 0.006);
    {
        float heightFrac = (p.y - kBottom) / (kTop - kBottom);
        vec3 liquid = mix(vec3(0.5, 0.12, 0.05), palette(0.15), 0.3) * (0.08 + 0.3 * (1.0 - heightFrac)) * (0.8 + 0.4 * level);
        float field = min(waxField(p, T, bass, beat, glassHalfWidth), 8.0);
        float edge = smoothstep(1.0 - 1.5 * fwidth(field), 1.0 + 1.5 * fwidth(field), field);
        float bulge = sqrt(max(1.0 - 1.0 / max(field, 1.0), 0.0));
        vec3 n = normalize(vec3(-dFdx(bulge) / px * 0.02, -dFdy(bulge) / px * 0.02, 1.0));
        vec3 waxColour = mix(vec3(1.0, 0.42, 0.1), palette(0.9), 0.25);
        float fromBelow = 0.45 + 0.55 * clamp(dot(n, normalize(vec3(0.0, -0.8, 0.6))), 0.0, 1.0);
        float highlight = pow(clamp(dot(n, normalize(vec3(-0.3, 0.4, 1.0))), 0.0, 1.0), 24.0);
        vec3 wax = waxColour * fromBelow * (0.5 + 0.6 * (1.0 - heightFrac)) + vec3(1.0, 0.9, 0.7) * 0.35 * highlight;
        wax *= 0.85 + 0.3 * level + 0.15 * beat;
        col = mix(liquid, wax, edge);
        // Glass: darker towards the sides, two bright edges.
        float side = abs(p.x) / glassHalfWidth;
        col *= 1.0 - 0.55 * side * side;
        col += vec3(0.8, 0.85, 1.0) * 0.12 * exp(-pow((p.x / glassHalfWidth + 0.72) / 0.012, 2.0));
        col += vec3(0.8, 0.85, 1.0) * 0.06 * exp(-pow((p.x / glassHalfWidth - 0.82) / 0.008, 2.0));
    }
    fragColor = vec4(dither(col), 1.0);
}
