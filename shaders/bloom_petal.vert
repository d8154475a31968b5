// Light bloom petals: instance i is petal 143 - i (outermost first, so inner petals lie over outer
// ones without a depth buffer), a grid of 26 x 14 cells around a curled midrib arc on the golden angle.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;     // eye position, time
layout(location = 2) uniform vec4 uPetal;   // opening, sway, lit spiral position, spiral glow
layout(location = 3) uniform vec4 uGlowFx;  // heart glow, flash, sparkle, hue drift
layout(location = 4) uniform vec4 uFlower;  // rotation, palette share, size, brightness

out vec2 vPetal;   // along 0 (base) .. 1 (tip), across -1 .. 1
out float vRing;
out float vLit;
out float vIndex;
out vec3 vNormal;
out vec3 vToEye;

const vec3 kCentre = vec3(0.0, -0.6, 0.0);
const int kAlong = 26;
const int kAcross = 14;
const int kColumnVertices = 2 * (kAcross + 1) + 2;
const float kGoldenAngle = 2.39996323;

void main() {
    float index = float(143 - gl_InstanceID);
    float ring = sqrt((index + 0.5) / 144.0);
    float open = uPetal.x;
    float size = uFlower.z;
    float angle = index * kGoldenAngle + uFlower.x + 0.04 * sin(0.7 * uEye.w + index) * (0.3 + uPetal.y);

    float delta = abs(fract(index / 13.0) - uPetal.z);
    delta = min(delta, 1.0 - delta);
    float lit = uPetal.w * exp(-260.0 * delta * delta);
    float tilt = mix(0.05 + 0.18 * ring, mix(0.22, 1.42, ring), open) - 0.18 * lit;
    float curl = mix(-0.35, 0.55, open);
    float len = (0.7 + 3.3 * pow(ring, 1.2)) * size;
    float width = (0.34 + 0.95 * ring) * size;

    // One strip over the petal: a column of 14 cells across per step along, its far edge first so
    // every cell splits along the same diagonal and the triangles come in the same order as six
    // corners per cell would give; the first and last corner of a column are repeated, and the
    // empty triangles between columns draw nothing.
    int cellAlong = gl_VertexID / kColumnVertices;
    int k = clamp(gl_VertexID - cellAlong * kColumnVertices - 1, 0, 2 * kAcross + 1);
    float s = (float(cellAlong) + ((k & 1) == 0 ? 1.0 : 0.0)) / float(kAlong);
    float q = float(k / 2) / float(kAcross) * 2.0 - 1.0;

    // Midrib: a circular arc leaving the heart at `tilt` from upright and bending by `curl`.
    float theta = tilt + curl * s;
    vec2 rib = abs(curl) > 1e-3 ? len / curl * vec2(cos(tilt) - cos(theta), sin(theta) - sin(tilt))
                                : len * s * vec2(sin(tilt), cos(tilt));
    vec3 radial = vec3(cos(angle), 0.0, sin(angle));
    vec3 lateral = vec3(-sin(angle), 0.0, cos(angle));
    vec3 along = radial * sin(theta) + vec3(0.0, 1.0, 0.0) * cos(theta);
    vec3 normal = normalize(cross(lateral, along));

    float halfWidth = 0.5 * width * (sin(PI * min(pow(s, 0.65), 1.0)) + 0.08 * (1.0 - s));
    float cup = 0.12 * width * q * q;
    vec3 base = kCentre + radial * (0.1 + 0.3 * ring) * size * (0.6 + 0.4 * min(open, 1.0));
    vec3 position = base + radial * rib.x + vec3(0.0, rib.y, 0.0) + lateral * q * halfWidth + normal * cup;

    vPetal = vec2(s, q);
    vRing = ring;
    vLit = lit;
    vIndex = index;
    vNormal = normal;
    vToEye = uEye.xyz - position;
    gl_Position = uViewProj * vec4(position, 1.0);
}
