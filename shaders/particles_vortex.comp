// Vortex (mode 23): a 3-D whirl that draws particles inward and down a funnel; the level spins and
// pulls it harder. Angle, radius and height are read back from the position each step (the frame's
// funnel width rides in pos.w), so no other state is needed.
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = max(uSim.x, 1e-4);
    float t = uSim.y;
    float width = uSimParams.y;
    float keptWidth = p.pos.w > 0.0 ? p.pos.w : width;
    bool invalid = any(isnan(p.pos)) || any(isinf(p.pos));
    bool restart = uSimCounts.z != 0 || invalid;
    float angle = atan(p.pos.z, p.pos.x);
    float radius = length(p.pos.xz) / (0.9 * keptWidth);
    float height = p.pos.y / 0.9;
    bool reborn = false;
    if (restart || radius < 0.04) {
        radius = restart ? 0.05 + 1.3 * random01() : 0.9 + 0.5 * random01();
        angle = random01() * TAU;
        height = max((radius - 1.0) * 0.6 / max(radius, 0.2) * width, -1.3);
        reborn = true;
    }
    float pull = uSimParams.x * (0.6 + 0.8 * particleHash(i, 35u));
    angle += h * (0.4 + 1.2 * uSimParams.x) / max(radius, 0.06);
    radius = max(radius - h * pull * (0.08 + 0.25 * radius), 0.0);
    float funnel = max((radius - 1.0) * 0.6 / max(radius, 0.2) * width + 0.05 * sin(3.0 * angle + t), -1.3);
    height += (funnel - height) * (1.0 - exp(-3.0 * h));
    vec3 next = vec3(cos(angle) * radius * 0.9 * width, height * 0.9, sin(angle) * radius * 0.9 * width);
    vec3 velocity = (next - p.pos.xyz) / h;
    if (reborn || length(velocity) > 20.0) velocity = vec3(0.0);
    p.pos = vec4(next, width);
    p.vel = vec4(velocity, 1.0);

    float band = clamp(radius / 1.4, 0.0, 1.0);
    float s = spectrumAt(band);
    vec3 colour = mix(palette(1.0 - 0.9 * band), vec3(1.0), smoothstep(0.25, 0.0, radius));
    float brightness = (0.3 + 1.4 * s * s + 0.3 * uTime.w) * smoothstep(1.4, 1.1, radius);
    if (particleHash(i, 36u) < 0.03) brightness *= 1.0 + 4.0 * uEnergy.z;
    p.color = vec4(colour * brightness, 1.2);
    particles[i] = p;
}
