// Singularität gas sheet: 40 rings x 256 segments of the disc plane, no vertex buffer; radius scaled and
// pushed like the disc particles. Passes the rest radius, the angle, the side weight and the beaming.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;    // eye, pixel scale
layout(location = 2) uniform vec4 uFwd;    // viewing direction, depth of the hole
layout(location = 4) uniform vec4 uDisc2;  // thickness, radius scale, kick squeeze, beaming
layout(location = 6) uniform vec4 uShock;  // front radius, strength, width, palette share
layout(location = 7) uniform vec4 uMode;   // kind, half, 0, time

out float vRadius;
out float vAngle;
out float vSide;
out float vBeam;

const ivec2 kCorners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0), ivec2(1, 1), ivec2(0, 1));

float shockPush(float r) {
    if (uShock.y <= 0.0) return 0.0;
    float d = (r - uShock.x) / uShock.z;
    return uShock.y * (exp(-d * d) - 0.35 * exp(-(d + 1.6) * (d + 1.6)));
}

void main() {
    int cell = gl_VertexID / 6;
    ivec2 corner = kCorners[gl_VertexID % 6];
    int ring = cell / 256;
    int segment = cell % 256;
    float r0 = mix(1.9, 9.975, float(ring + corner.x) / 40.0);
    float angle = float(segment + corner.y) / 256.0 * TAU;
    float r = r0 * uDisc2.y;
    r *= 1.0 - uDisc2.z * exp(-0.3 * (r0 - 2.0));
    r += 0.9 * shockPush(r);
    vec3 position = vec3(r * cos(angle), 0.0, r * sin(angle));
    float depth = dot(position - uEye.xyz, uFwd.xyz);
    float nearness = smoothstep(-0.9, 0.9, uFwd.w - depth);
    vSide = uMode.y > 0.5 ? nearness : 1.0 - nearness;
    vec3 orbitVelocity = vec3(-sin(angle), 0.0, cos(angle));
    vBeam = max(0.3, 1.0 + dot(orbitVelocity, normalize(uEye.xyz - position)) * sqrt(2.0 / r0) * uDisc2.w);
    vRadius = r0;
    vAngle = angle;
    gl_Position = uViewProj * vec4(position, 1.0);
}
