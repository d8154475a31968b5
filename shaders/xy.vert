// Oscilloscope art: left channel on x, right on y; one widened quad per segment of the trace.
layout(location = 0) uniform float uScale;

out vec2 vPixel;
flat out vec2 vA;
flat out vec2 vB;
flat out float vBright;
flat out float vT;

// One quad as a strip of four vertices: two triangles for the work of four vertices, not six.
const vec2 kCorners[4] = vec2[4](vec2(0, -1), vec2(1, -1), vec2(0, 1), vec2(1, 1));

void main() {
    int n = max(uCounts.y, 2);
    int i = gl_InstanceID;
    float size = 0.42 * min(uResolution.x, uResolution.y);
    vec2 centre = 0.5 * uResolution.xy;
    vec2 a = centre + vec2(waveformSide(i, 0.0), waveformSide(i, 1.0)) * uScale * size;
    vec2 b = centre + vec2(waveformSide(i + 1, 0.0), waveformSide(i + 1, 1.0)) * uScale * size;
    float width = 2.5 + 5.0 * uEnergy.w;
    vec2 dir = b - a;
    float len = length(dir);
    dir = len > 1e-4 ? dir / len : vec2(1.0, 0.0);
    vec2 normal = vec2(-dir.y, dir.x);
    vec2 c = kCorners[gl_VertexID & 3];
    vec2 pos = mix(a - dir * width, b + dir * width, c.x) + normal * c.y * width;
    vPixel = pos;
    vA = a;
    vB = b;
    vBright = clamp(6.0 / (len + 3.0), 0.04, 1.4);
    vT = float(i) / float(max(n - 2, 1));
    gl_Position = vec4(pos * 2.0 / uResolution.xy - 1.0, 0.0, 1.0);
}
