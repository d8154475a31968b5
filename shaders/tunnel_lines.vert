// Light tunnel: instance i is piece i mod 56 of ring i / 56 (48 ring pieces, then 8 struts to the
// next ring), drawn as a screen-space quad of constant pixel width.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uTunnel;     // deformation, brightness, line width in pixels, cover share
layout(location = 2) uniform vec4 uRingA[44];  // relative z, centre x, centre y, nearness
layout(location = 46) uniform vec4 uRingB[44]; // spectrum value, twist, gate, 0

out vec3 vColour;
out float vBright;
out float vSide;
out vec2 vCoverUv;

const int kRings = 44;
const int kPieces = 56;
const int kRingPieces = 48;

vec3 ringPoint(int ring, float a) {
    vec4 ringA = uRingA[ring];
    vec4 ringB = uRingB[ring];
    float radius = 3.2 + (ringB.x * 0.85 + 0.28 * sin(10.0 * PI * a + ringB.y) + 0.18 * sin(4.0 * PI * a - 0.6 * ringB.y)) * uTunnel.x +
                   0.6 * ringB.z;
    return vec3(ringA.y + radius * cos(TAU * a), ringA.z + radius * sin(TAU * a), ringA.x);
}

void main() {
    int ring = gl_InstanceID / kPieces;
    int piece = gl_InstanceID - ring * kPieces;
    bool strut = piece >= kRingPieces;
    float nearness = uRingA[ring].w;
    float value = uRingB[ring].x;
    float gate = uRingB[ring].z;

    vec3 p0;
    vec3 p1;
    float a0;
    float a1;
    bool hidden = false;
    if (strut) {
        int next = (ring + 1) % kRings;
        a0 = float(piece - kRingPieces) / 8.0 + 0.5 / 48.0;
        a1 = a0;
        p0 = ringPoint(ring, a0);
        p1 = ringPoint(next, a0);
        hidden = uRingA[next].w <= nearness;
    } else {
        a0 = float(piece) / 48.0;
        a1 = float(piece + 1) / 48.0;
        p0 = ringPoint(ring, a0);
        p1 = ringPoint(ring, a1);
    }
    hidden = hidden || p0.z > -0.25 || p1.z > -0.25;

    float fade = clamp((nearness - 0.02) / 0.18, 0.0, 1.0);
    float bright = fade * (0.35 + 1.5 * max(value, 0.0) + 0.25 * uTime.z + 3.2 * gate) * uTunnel.y;
    if (strut) {
        bright *= exp(-2.0 * (1.0 - nearness)) * (1.0 - smoothstep(0.7, 0.8, nearness)) * 0.55;
    } else {
        bright *= exp(-2.8 * (1.0 - nearness));
    }
    vec3 colour = palette(0.1 + 0.55 * (1.0 - nearness) + 0.3 * max(value, 0.0)) + 0.5 * gate;

    int corner = gl_VertexID;
    bool atEnd = corner == 1 || corner == 2 || corner == 4;
    float side = (corner == 2 || corner == 4 || corner == 5) ? 1.0 : -1.0;
    vec4 clip0 = uViewProj * vec4(p0, 1.0);
    vec4 clip1 = uViewProj * vec4(p1, 1.0);
    vec2 halfRes = 0.5 * uResolution.xy;
    vec2 s0 = clip0.xy / clip0.w * halfRes;
    vec2 s1 = clip1.xy / clip1.w * halfRes;
    vec2 along = s1 - s0;
    vec2 dir = dot(along, along) > 1e-8 ? normalize(along) : vec2(1.0, 0.0);
    vec2 normal = vec2(-dir.y, dir.x);
    float width = uTunnel.z;
    vec2 screen = atEnd ? s1 + dir * width : s0 - dir * width;
    screen += normal * side * width;
    vec4 clip = atEnd ? clip1 : clip0;

    vColour = colour * bright;
    vBright = bright;
    vSide = side;
    vCoverUv = vec2(atEnd ? a1 : a0, nearness);
    gl_Position = hidden ? vec4(2.0, 2.0, 2.0, 1.0) : vec4(screen / halfRes * clip.w, clip.z, clip.w);
}
