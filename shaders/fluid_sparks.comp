// Kymatik's sparks: the two burst ranges are reborn (treble sparks near the centre, kick sparks on a
// ring flying outward); living sparks follow the fluid and glow from white-hot to deep red as they age.
layout(binding = 3) uniform sampler2D uVelocity;  // simulation texels per second

bool inRange(uint i, ivec4 range) {
    return range.y > 0 && ((i - uint(range.x)) & 65535u) < uint(range.y);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float dt = uSim.x;
    float aspectRatio = uSimParams.x;
    if (uSimCounts.z != 0) {
        p.pos = vec4(0.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
        p.color = vec4(0.0, 0.0, 0.0, 1.0);
        particles[i] = p;
        return;
    }
    if (inRange(i, uBurstRange[0])) {
        float life = 0.8 + 1.4 * random01();
        p.pos = vec4(randomDisk() * 0.32, 0.0, life);
        p.vel = vec4(randomDisk() * 0.01, 0.0, life);
        p.color.w = 1.0 + 1.2 * random01();
    } else if (inRange(i, uBurstRange[1])) {
        float angle = random01() * TAU;
        vec2 dir = vec2(cos(angle), sin(angle));
        float life = 1.0 + 1.2 * random01();
        p.pos = vec4(dir * (0.03 + 0.03 * random01()), 0.0, life);
        p.vel = vec4(dir * uBurst[1].x * (0.5 + random01()), 0.0, life);
        p.color.w = 1.4 + 1.4 * random01();
    } else if (p.pos.w > 0.0) {
        vec2 uv = vec2(p.pos.x / aspectRatio + 0.5, p.pos.y + 0.5);
        vec2 flow = textureLod(uVelocity, uv, 0.0).xy * uSimParams.y;
        p.vel.xy += (flow - p.vel.xy) * (1.0 - exp(-5.0 * dt));
        p.pos.xy += p.vel.xy * dt;
        p.pos.w -= dt;
        if (abs(p.pos.x) > 0.5 * aspectRatio + 0.02 || abs(p.pos.y) > 0.52) p.pos.w = 0.0;
    }
    float heat = clamp(p.pos.w / max(p.vel.w, 1e-3), 0.0, 1.0);
    vec3 colour = heat < 0.5 ? mix(vec3(0.9, 0.12, 0.02), vec3(1.0, 0.5, 0.08), 2.0 * heat)
                             : mix(vec3(1.0, 0.5, 0.08), vec3(1.0, 0.92, 0.75), 2.0 * heat - 1.0);
    p.color.rgb = colour * (0.4 + 2.2 * heat * heat);
    particles[i] = p;
}
