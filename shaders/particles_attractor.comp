// Attractor (mode 9): particles ride one of three strange attractors (Lorenz, Thomas, Aizawa),
// integrated with fourth-order Runge-Kutta in the attractor's own coordinates; the bass bends its
// parameters. Particles that die are reborn beside another one, so the figure stays dense.
const int kLorenz = 0;
const int kThomas = 1;

// The Lorenz attractor's rho: the bass lifts it from 28 to 37.
float lorenzRho(float m) {
    return 28.0 + 9.0 * m;
}

vec3 flowOf(int kind, vec3 q, float m) {
    if (kind == kLorenz) {
        return vec3(10.0 * (q.y - q.x), q.x * (lorenzRho(m) - q.z) - q.y, q.x * q.y - (8.0 / 3.0) * q.z);
    }
    if (kind == kThomas) {
        float b = 0.208186 - 0.04 * m;
        return vec3(sin(q.y) - b * q.x, sin(q.z) - b * q.y, sin(q.x) - b * q.z);
    }
    const float a = 0.95, b = 0.7, d = 3.5, e = 0.25, f = 0.1;
    float c = 0.6 + 0.08 * m;
    return vec3((q.z - b) * q.x - d * q.y, d * q.x + (q.z - b) * q.y,
                c + a * q.z - q.z * q.z * q.z / 3.0 - (q.x * q.x + q.y * q.y) * (1.0 + e * q.z) + f * q.z * q.x * q.x * q.x);
}

// Centre and scale of each attractor in its own coordinates, then its time scale and maximum step.
// The Lorenz attractor grows with rho and rises with it (its wings circle z = rho - 1, its top near
// 1.7 rho): held at the centre and scale of rho 28, a loud bass lifts its top from 0.9 to 1.5 of the
// display's unit, out of the top of the picture. Both follow rho instead, so it keeps its place.
vec3 centreOf(int kind, float m) {
    return kind == kLorenz ? vec3(0.0, 0.0, 26.0 * lorenzRho(m) / 28.0) : kind == kThomas ? vec3(0.0) : vec3(0.0, 0.0, 0.75);
}
vec3 shapeOf(int kind, float m) {
    return kind == kLorenz ? vec3(24.0 * lorenzRho(m) / 28.0, 0.32, 0.006)
                           : kind == kThomas ? vec3(4.2, 2.6, 0.08) : vec3(1.35, 0.85, 0.02);
}

vec3 toRaw(int kind, float m, vec3 p) {
    vec3 q = kind == kThomas ? p : p.xzy;
    return centreOf(kind, m) + q * shapeOf(kind, m).x;
}

vec3 toDisplay(int kind, float m, vec3 q) {
    vec3 p = (q - centreOf(kind, m)) / shapeOf(kind, m).x;
    return kind == kThomas ? p : p.xzy;
}

bool invalidPosition(vec3 p) {
    return any(isnan(p)) || any(isinf(p)) || dot(p, p) > 9.0;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = max(uSim.x, 1e-4);
    int kind = clamp(uSimCounts.y, 0, 2);
    float m = uSimParams.w;
    bool restart = uSimCounts.z != 0;
    bool invalid = invalidPosition(p.pos.xyz) || isnan(p.pos.w);
    if (restart || invalid || !(p.pos.w > 0.0)) {
        float life = 3.0 + 7.0 * random01();
        // Seeded within 0.6 of the centre: from the corners of the unit cube the Lorenz flow throws a
        // particle up to 1.25 of the display's unit before it joins the attractor (whose top is at 0.9),
        // out of the top of the picture in the first second.
        vec3 place = (vec3(random01(), random01(), random01()) * 2.0 - 1.0) * 0.6;
        if (!restart && !invalid) {
            uint j = min(uint(random01() * float(uSimCounts.x)), uint(uSimCounts.x - 1));
            vec3 other = particles[j].pos.xyz;
            if (!invalidPosition(other)) place = other + (vec3(random01(), random01(), random01()) - 0.5) * 0.02;
        }
        p.pos = vec4(place, restart ? life * random01() + 0.05 : life);
        p.vel = vec4(0.0, 0.0, 0.0, life);
    }
    vec3 shape = shapeOf(kind, m);
    float span = h * shape.y * uSimParams.x;
    int steps = clamp(int(ceil(span / shape.z)), 1, 8);
    float k = span / float(steps);
    vec3 q = toRaw(kind, m, p.pos.xyz);
    for (int s = 0; s < steps; ++s) {
        vec3 k1 = flowOf(kind, q, m);
        vec3 k2 = flowOf(kind, q + 0.5 * k * k1, m);
        vec3 k3 = flowOf(kind, q + 0.5 * k * k2, m);
        vec3 k4 = flowOf(kind, q + k * k3, m);
        q += k * (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
    }
    vec3 next = toDisplay(kind, m, q);
    vec3 velocity = (next - p.pos.xyz) / h;
    if (any(isnan(velocity)) || any(isinf(velocity))) velocity = vec3(0.0);
    p.vel.xyz = velocity;
    p.pos.xyz = next;
    p.pos.w -= h;

    float speed = length(velocity);
    float band = clamp(0.5 + 0.5 * next.y, 0.0, 1.0);
    float s = spectrumAt(band);
    vec3 colour = palette(0.7 * clamp(0.45 * speed, 0.0, 1.0) + 0.3 * band);
    float age = p.vel.w - p.pos.w;
    float fade = smoothstep(0.0, 0.5, age) * smoothstep(0.0, 0.8, p.pos.w);
    float brightness = (0.22 + 1.3 * s * s + 0.45 * uTime.w) * fade;
    bool sparkle = particleHash(i, 21u) < 0.008;
    p.color = vec4(colour * brightness * (sparkle ? 3.0 : 1.0), sparkle ? 2.4 : 1.2);
    particles[i] = p;
}
