// Neon spectrum: one rounded bar per band (bass in the middle and mirrored with mirror_bars), each
// with a glow margin, and a squashed reflection below the foot line.
out vec2 vLocal;          // pixels from the bar's foot centre (y up along the bar)
flat out vec4 vBar;       // half width, height, peak height, 1 for a reflection
flat out vec3 vColour;    // the band's palette colour, once per bar instead of per fragment

const float kReflectionReach = 4.96;  // ln(0.2 x 1.4 x 510): the brightest reflection at 0.5 / 255
// One quad as a strip of four vertices: two triangles for the work of four vertices, not six.
const vec2 kCorners[4] = vec2[4](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 1));

void main() {
    int n = max(uCounts.x, 1);
    bool mirror = uCounts.z != 0;
    int total = mirror ? 2 * n : n;
    bool reflection = gl_InstanceID >= total;
    int slot = reflection ? gl_InstanceID - total : gl_InstanceID;
    int bandIndex = slot;
    vec2 s;
    if (mirror) {
        bool right = slot >= n;
        bandIndex = right ? slot - n : n - 1 - slot;
        s = spectrumSideAt(bandIndex, right ? 1.0 : 0.0);
    } else {
        s = texelFetch(uSpectrum, slot, 0).rg;
    }
    vec2 res = uResolution.xy;
    float w = 0.88 * res.x / float(total);
    float halfWidth = 0.5 * max(0.6 * w, 1.0);
    float centre = 0.06 * res.x + (float(slot) + 0.5) * w;
    float foot = 0.34 * res.y;
    float maxHeight = 0.52 * res.y;
    float h = max(s.x * maxHeight * (1.0 + 0.08 * uTime.z), 2.0);
    float peak = s.y * maxHeight;
    float unit = pictureUnit();
    float margin = (8.0 + 16.0 * uEnergy.w) * unit;
    float top = max(h, peak + 6.0 * unit) + margin;
    if (reflection) {
        // A reflection shines at a fifth and fades with its height: its glow ends as faintly as a
        // bar's at the margin ln 5 glow lengths sooner, and above kReflectionReach heights of 0.1 res.y
        // it is below half a step of the 8-bit output, so the quad stops there.
        margin = max(margin - (2.5 + 5.0 * uEnergy.w) * unit * log(5.0), 1.5 * unit);
        top = min(max(h, peak + 6.0 * unit) + margin, kReflectionReach * 0.1 * res.y);
    }

    vec2 c = kCorners[gl_VertexID & 3];
    vLocal = vec2(mix(-halfWidth - margin, halfWidth + margin, c.x), mix(-margin, top, c.y));
    vec2 pos = reflection ? vec2(centre + vLocal.x, foot - 0.5 * vLocal.y) : vec2(centre + vLocal.x, foot + vLocal.y);
    pos = viewPixel(pos);
    vBar = vec4(halfWidth, h, peak, reflection ? 1.0 : 0.0);
    vColour = palette(float(bandIndex) / float(max(n - 1, 1)));
    gl_Position = vec4(pos * 2.0 / res - 1.0, 0.0, 1.0);
}
