// Slime-mould agents: pos.xy place in trail texels, pos.z heading, pos.w species (0 or 1). Each senses
// its own scent minus the other species' ahead, left and right, turns toward the strongest, wobbles,
// steps and wraps around the toroidal trail.
layout(binding = 3) uniform sampler2D uTrail;  // r scent of species 0, g of species 1

float scent(vec2 place, float heading, float species) {
    vec2 size = uSimParams2.xy;
    vec2 probe = place + uSimParams.z * vec2(cos(heading), sin(heading));
    vec2 s = textureLod(uTrail, probe / size, 0.0).rg;
    vec2 own = species < 0.5 ? s : s.gr;
    return own.x - uSimParams2.z * own.y;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    vec2 size = uSimParams2.xy;
    if (uSimCounts.z != 0) {
        p.pos = vec4(random01() * size.x, random01() * size.y, random01() * TAU, float(i % 2u));
        p.vel = vec4(0.0);
        p.color = vec4(0.0);
        particles[i] = p;
        return;
    }
    float species = p.pos.w;
    float heading = p.pos.z;
    if (random01() < uSimParams2.w) heading = random01() * TAU;
    float feeler = uSimParams.x;
    float turn = uSimParams.y;
    float ahead = scent(p.pos.xy, heading, species);
    float left = scent(p.pos.xy, heading + feeler, species);
    float right = scent(p.pos.xy, heading - feeler, species);
    float r = random01();
    if (ahead >= left && ahead >= right) {
        // keep going
    } else if (ahead < left && ahead < right) {
        heading += (2.0 * r - 1.0) * turn;
    } else if (left > right) {
        heading += turn * (0.5 + 0.5 * r);
    } else {
        heading -= turn * (0.5 + 0.5 * r);
    }
    heading += (random01() - 0.5) * uSim.z;
    vec2 place = p.pos.xy + uSimParams.w * vec2(cos(heading), sin(heading));
    p.pos.xy = mod(place, size);
    p.pos.z = mod(heading, TAU);
    particles[i] = p;
}
