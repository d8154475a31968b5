in vec2 vGrid;
in float vHeight;
in float vDepth;
out vec4 fragColor;

void main() {
    // The grid lines are 1.4 px of a 720-row picture wide; below 720 rows they are drawn at least
    // 0.7 px wide with the light of their true width (1.4 px in every picture, they covered four
    // times the share of a 180-row one).
    float width = 1.4 * pictureUnit();
    float drawn = max(width, 0.7);
    vec2 d = abs(fract(vGrid - 0.5) - 0.5) / (drawn * fwidth(vGrid));
    float line = (1.0 - min(min(d.x, d.y), 1.0)) * (width / drawn);
    float h = vHeight;
    vec3 lineColour = palette(0.15 + 0.8 * h) * (1.3 + 2.4 * h) * (1.0 + 0.4 * uTime.z);
    vec3 surface = vec3(0.012, 0.006, 0.03) + palette(0.3) * 0.08 * h;
    vec3 col = mix(surface, lineColour, line);
    vec3 fog = mix(uColorB.rgb, uColorC.rgb, 0.6) * 0.08;
    col = mix(col, fog, smoothstep(0.35, 1.0, vDepth / (64.0 * 0.125)));
    fragColor = vec4(col, 1.0);
}
