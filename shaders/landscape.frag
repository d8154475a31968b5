// Spectral terrain surface: anti-aliased grid lines that glow with the height, faded at the edges;
// with a cover shown, the cover lies on the surface and fills between the lines.
in vec2 vGrid;
in float vHeight;
layout(location = 0) out vec4 fragColor;

layout(location = 1) uniform vec4 uTerrain;  // height scale, lift, cover share, brightness

void main() {
    vec2 cells = vGrid * vec2(64.0, 48.0);
    // The lines are a pixel of a 720-row picture wide; below 720 rows they are drawn at least 0.5 px
    // wide with the light of their true width (a pixel in every picture, they covered four times the
    // share of a 180-row one).
    float width = pictureUnit();
    float drawn = max(width, 0.5);
    vec2 toEdge = abs(fract(cells - 0.5) - 0.5) / (drawn * max(fwidth(cells), vec2(1e-4)));
    float line = (1.0 - min(min(toEdge.x, toEdge.y), 1.0)) * (width / drawn);
    float fade = (1.0 - smoothstep(0.35, 1.0, vGrid.y)) * smoothstep(0.0, 0.05, vGrid.y) * smoothstep(0.0, 0.06, vGrid.x) *
                 smoothstep(1.0, 0.94, vGrid.x);
    float h = vHeight;
    vec3 colour = palette(0.15 + 0.8 * h);
    float glow = 0.25 + 1.6 * h;
    float body = 0.0;
    float m = uTerrain.z * uCoverInfo.x;
    if (m > 0.001) {
        vec3 cover = coverAt(coverFit(vGrid, 13.0 / 9.0), 0.0);
        colour = mix(colour, 0.9 * cover + 0.25 * colour, m);
        glow = min(0.25 + h * mix(1.6, 0.35, m), mix(99.0, 1.2, m));
        body = 0.55 * m;
    }
    fragColor = vec4(colour * glow * (0.85 * line + body) * fade * uTerrain.w, 1.0);
}
