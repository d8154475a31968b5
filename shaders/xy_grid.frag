// The oscilloscope's tube face: an 8 x 8 grid over the full deflection and a faint glow.
in vec2 vUv;
out vec4 fragColor;

void main() {
    float size = 0.42 * min(uResolution.x, uResolution.y);
    vec2 q = (gl_FragCoord.xy - 0.5 * uResolution.xy) / size;  // full deflection = 1
    float r = length(q);
    vec3 col = vec3(0.02, 0.06, 0.04) * exp(-1.5 * r * r) * (0.6 + uTime.w);
    if (max(abs(q.x), abs(q.y)) <= 1.0 + 0.5 / size) {
        // The lines are set in pixels of a 720-row picture, drawn at least half a pixel wide with
        // their light taken down to that of their true width, as the beam (xy.vert).
        float unit = pictureUnit();
        float drawn = max(unit, 0.5);
        vec2 d = abs(fract(q * 4.0 + 0.5) - 0.5) * size / 4.0 / drawn;  // to the nearest line
        vec2 line = 1.0 - smoothstep(0.5, 1.5, d);
        vec2 axis = 1.0 - smoothstep(0.5, 1.5, abs(q) * size / drawn);
        float v = max(max(line.x, line.y) * 0.06, max(axis.x, axis.y) * 0.12) * unit / drawn;
        col += vec3(0.3, 0.9, 0.55) * v;
    }
    fragColor = vec4(col, 1.0);
}
