// Oscilloscope art: left channel on x, right on y; one widened quad per segment of the trace.
layout(location = 0) uniform float uScale;

out vec2 vPixel;          // in pixels of the beam's own width unit (xy.frag)
flat out vec2 vA;
flat out vec2 vB;
flat out float vBright;
flat out float vT;
flat out float vLight;    // the share of the beam's light that its drawn width carries

const float kBeamFloor = 0.5;

// One quad as a strip of four vertices: two triangles for the work of four vertices, not six.
const vec2 kCorners[4] = vec2[4](vec2(0, -1), vec2(1, -1), vec2(0, 1), vec2(1, 1));

void main() {
    int n = max(uCounts.y, 2);
    int i = gl_InstanceID;
    float size = 0.42 * min(uResolution.x, uResolution.y);
    vec2 centre = 0.5 * uResolution.xy;
    vec2 a = centre + vec2(waveformSide(i, 0.0), waveformSide(i, 1.0)) * uScale * size;
    vec2 b = centre + vec2(waveformSide(i + 1, 0.0), waveformSide(i + 1, 1.0)) * uScale * size;
    // The beam's width, glow and brightness are set in pixels of a 720-row picture; below 720 rows it
    // is drawn at least kBeamFloor pixels wide (thinner, its light would fall between the pixels)
    // with its light taken down to that of its true width; xy.frag measures in that width.
    float unit = pictureUnit();
    float beam = max(unit, kBeamFloor);
    vLight = unit / beam;
    float width = (2.5 + 5.0 * uEnergy.w) * beam;
    vec2 dir = b - a;
    float len = length(dir);
    dir = len > 1e-4 ? dir / len : vec2(1.0, 0.0);
    vec2 normal = vec2(-dir.y, dir.x);
    vec2 c = kCorners[gl_VertexID & 3];
    vec2 pos = mix(a - dir * width, b + dir * width, c.x) + normal * c.y * width;
    vPixel = pos / beam;
    vA = a / beam;
    vB = b / beam;
    vBright = clamp(6.0 / (len / unit + 3.0), 0.04, 1.4);
    vT = float(i) / float(max(n - 2, 1));
    gl_Position = vec4(pos * 2.0 / uResolution.xy - 1.0, 0.0, 1.0);
}
