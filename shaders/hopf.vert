// Hopf fibration: fibres over seven latitude circles of the 2-sphere, each a circle of the 3-sphere,
// turned in 4-D and seen through stereographic projection as linked rings.
layout(location = 0) uniform int uFibersPerRing;
layout(location = 1) uniform int uSegments;
layout(location = 2) uniform float uPhase;

out float vAcross;
out vec3 vColor;

// Point psi of a fibre as a point of the 3-sphere, turned in the x-w and the y-z plane.
vec4 fibrePoint(float psi, float theta, float phi) {
    float c = cos(0.5 * theta);
    float s = sin(0.5 * theta);
    vec4 q = vec4(c * cos(psi), c * sin(psi), s * cos(psi + phi), s * sin(psi + phi));
    float ca = cos(uPhase);
    float sa = sin(uPhase);
    q = vec4(q.x * ca - q.w * sa, q.y, q.z, q.x * sa + q.w * ca);
    float cb = cos(0.7 * uPhase);
    float sb = sin(0.7 * uPhase);
    return vec4(q.x, q.y * cb - q.z * sb, q.y * sb + q.z * cb, q.w);
}

// Stereographic projection from w = 1. Not clamped to a small radius: a clamp pulls the points near the
// pole back towards the middle, so a ring running out would fold back across the figure.
vec3 projected(vec4 q) {
    return 0.55 * q.xyz / max(1.0 - q.w, 1e-5);
}

// The projected point at angle a around a fibre's picture (see main).
vec3 ringPoint(float a, float psi0, float k, float theta, float phi) {
    return projected(fibrePoint(psi0 + 2.0 * atan(k * sin(0.5 * a), cos(0.5 * a)), theta, phi));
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

    // A fibre is a great circle, w = r cos(psi - psi0) along it, and its picture a circle that the
    // projection stretches by 1 / (1 - w): evenly spaced psi would leave long straight sides where the
    // fibre passes the pole. Points evenly spaced along the projected circle instead: an angle a on it
    // is psi = psi0 + 2 atan(k tan(a / 2)) with k = sqrt((1 - r) / (1 + r)).
    vec2 w = vec2(fibrePoint(0.0, theta, phi).w, fibrePoint(0.5 * PI, theta, phi).w);
    float r = min(length(w), 0.99999);
    float psi0 = atan(w.y, w.x);
    float k = sqrt((1.0 - r) / (1.0 + r));
    float a = float(segment) * step_;
    vec3 world = ringPoint(a, psi0, k, theta, phi);
    vec3 before = ringPoint(a - step_, psi0, k, theta, phi);
    vec3 after = ringPoint(a + step_, psi0, k, theta, phi);
    vec3 view = orbitView(world, 7.0, 0.35);
    vec3 tangent = orbitView(after, 7.0, 0.35) - orbitView(before, 7.0, 0.35);
    vec3 across = cross(tangent, normalize(-view));
    across = length(across) > 1e-6 ? normalize(across) : vec3(0.0, 1.0, 0.0);
    float halfWidth = (0.012 + 0.03 * s + 0.01 * uTime.z) * (1.0 + 0.4 * uEnergy.x);
    vec3 middle = view;
    view += across * side * halfWidth;

    // Faded by the farthest of this point and its neighbours: a segment whose other end lies far out is
    // a long straight line, not part of the ring, and must be dark at both ends.
    float reach = max(length(world), max(length(before), length(after)));
    float fade = 1.0 - smoothstep(2.2, 5.0, reach);
    // A fibre's picture is a circle of radius 0.55 / sqrt(1 - r^2) through two opposite points of the
    // sphere of radius 0.55 about the middle. Near the pole (r near 1) it is many times the figure's
    // size, and the part of it within the figure is a straight stroke through the middle: such a fibre
    // fades as a whole before it outgrows the figure (and long before its segments could jump).
    float circle = 0.55 * inversesqrt(max(1.0 - r * r, 1e-6));
    fade *= 1.0 - smoothstep(2.2, 3.2, circle);
    // Seen edge-on, a ring's picture is a straight double line from the middle outwards, and the rings
    // beside it lie nearly edge-on too: a bundle of strokes. A ring fades as it turns edge-on.
    vec3 quarterAhead = orbitView(ringPoint(a + 0.5 * PI, psi0, k, theta, phi), 7.0, 0.35);
    vec3 quarterBack = orbitView(ringPoint(a - 0.5 * PI, psi0, k, theta, phi), 7.0, 0.35);
    vec3 normal = cross(quarterAhead - middle, quarterBack - middle);
    float facing = length(normal) > 1e-9 ? abs(dot(normalize(normal), normalize(middle))) : 1.0;
    fade *= smoothstep(0.05, 0.3, facing);
    // Every ring passes through the middle, and in the picture the middle also lies before or behind
    // rings of every depth: the bands of all 7 x F fibres pile up there, and their sum with the bloom
    // over it clips to one flat blob. Their light is taken down towards the middle of the figure and of
    // the picture (the distance from the view's axis, in figure units at the figure's depth), so the
    // pile still shows its rings.
    float acrossView = length(middle.xy) / max(-middle.z, 0.1) * 7.0 / uView.z;
    fade *= mix(0.1, 1.0, smoothstep(0.3, 1.8, length(world))) * clamp(acrossView / 0.8, 0.15, 1.0);
    vAcross = side;
    vColor = palette(fract(0.85 * band + 0.15 * f)) * (0.12 + 0.9 * s * s + 0.2 * uTime.z) * fade;
    gl_Position = perspective(view);
}
