// Hopf fibration: fibres over seven latitude circles of the 2-sphere, each a circle of the 3-sphere,
// turned in 4-D and seen through stereographic projection as linked rings.
layout(location = 0) uniform int uFibersPerRing;
layout(location = 1) uniform int uSegments;
layout(location = 2) uniform float uPhase;

out float vAcross;
out vec3 vColor;

vec3 fibrePoint(float psi, float theta, float phi) {
    float c = cos(0.5 * theta);
    float s = sin(0.5 * theta);
    vec4 q = vec4(c * cos(psi), c * sin(psi), s * cos(psi + phi), s * sin(psi + phi));
    float ca = cos(uPhase);
    float sa = sin(uPhase);
    q = vec4(q.x * ca - q.w * sa, q.y, q.z, q.x * sa + q.w * ca);
    float cb = cos(0.7 * uPhase);
    float sb = sin(0.7 * uPhase);
    q = vec4(q.x, q.y * cb - q.z * sb, q.y * sb + q.z * cb, q.w);
    return 0.55 * q.xyz / max(1.0 - q.w, 0.05);
}

void main() {
    int fibres = max(uFibersPerRing, 1);
    int ring = gl_InstanceID / fibres;
    int fibre = gl_InstanceID % fibres;
    float band = (float(ring) + 0.5) / 7.0;
    float s = texture(uSpectrum, mix(0.05, 0.9, band)).r;
    float theta = mix(0.35, 2.8, band) + 0.12 * (s - 0.3);
    float f = float(fibre) / float(fibres);
    float phi = f * TAU + 0.05 * uTime.x * (1.0 + float(ring % 2));
    int segment = gl_VertexID / 2;
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    float step_ = TAU / float(uSegments);
    float psi = float(segment) * step_;

    vec3 world = fibrePoint(psi, theta, phi);
    vec3 before = fibrePoint(psi - step_, theta, phi);
    vec3 after = fibrePoint(psi + step_, theta, phi);
    vec3 view = orbitView(world, 7.0, 0.35);
    vec3 tangent = orbitView(after, 7.0, 0.35) - orbitView(before, 7.0, 0.35);
    vec3 across = cross(tangent, normalize(-view));
    across = length(across) > 1e-6 ? normalize(across) : vec3(0.0, 1.0, 0.0);
    float halfWidth = (0.012 + 0.03 * s + 0.01 * uTime.z) * (1.0 + 0.4 * uEnergy.x);
    view += across * side * halfWidth;

    // Faded by the farthest of this point and its neighbours: a segment whose other end lies far out is
    // a long straight line, not part of the ring, and must be dark at both ends.
    float reach = max(length(world), max(length(before), length(after)));
    float fade = 1.0 - smoothstep(2.2, 5.0, reach);
    vAcross = side;
    vColor = palette(fract(0.85 * band + 0.15 * f)) * (0.12 + 0.9 * s * s + 0.2 * uTime.z) * fade;
    gl_Position = perspective(view);
}
