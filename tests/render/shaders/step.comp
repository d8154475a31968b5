// A small deterministic simulation: moves particles along x, copies a field of the next particle,
// draws random numbers, leaves every fourth particle alone and reads the frame block.
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    if (uSimCounts.z == 1) {
        particles[i].pos = vec4(float(i), 0.0, 0.0, 1.0);
        particles[i].vel = vec4(1.0, 0.5 * float(i), 0.0, 2.0);
        particles[i].color = vec4(0.0);
        return;
    }
    if (i % 4u == 3u) return;
    Particle p = particles[i];
    uint next = (i + 1u) % uint(uSimCounts.x);
    seedRandom(i);
    p.pos.x += p.vel.x * uSim.x;
    p.pos.y = particles[ next ].vel.y;
    p.color = vec4(random01(), random01(), particleHash(i, 7u), aspect());
    particles[i] = p;
}
