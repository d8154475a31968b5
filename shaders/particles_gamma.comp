// Gamma burst (mode 24): two twisted jets leave the centre up and down, an accretion disc falls in
// glowing hotter toward the middle, and every beat sends out a shock shell.
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    float bass = uEnergy.x;
    bool restart = uSimCounts.z != 0 || any(isnan(p.pos)) || any(isinf(p.pos)) || any(isnan(p.vel));
    float group = particleHash(i, 41u);
    float s = spectrumAt(particleHash(i, 42u));
    if (group < 0.6) {
        if (restart || !(p.pos.w > 0.0)) {
            float life = 1.2 + 1.3 * random01();
            float up = random01() < 0.5 ? -1.0 : 1.0;
            vec2 fan = randomDisk() * (0.05 + 0.12 * random01());
            vec3 direction = normalize(vec3(fan.x, up, fan.y));
            float speed = (1.2 + 1.2 * random01()) * uSimParams.x;
            p.pos = vec4(direction * 0.03, restart ? life * random01() : life);
            p.vel = vec4(direction * speed, life);
            if (restart) p.pos.xyz += p.vel.xyz * (p.vel.w - p.pos.w) * 0.5;
        }
        float a = uSimParams.y * h;
        mat2 twist = mat2(cos(a), sin(a), -sin(a), cos(a));
        p.pos.xz = twist * p.pos.xz;
        p.vel.xz = twist * p.vel.xz;
        p.pos.xyz += p.vel.xyz * h;
        p.pos.w -= h;
        float lifeT = clamp(p.pos.w / max(p.vel.w, 1e-3), 0.0, 1.0);
        vec3 colour = mix(palette(0.15 + 0.5 * lifeT), vec3(1.0), 0.5 * smoothstep(0.7, 1.0, lifeT));
        p.color = vec4(colour * lifeT * (0.35 + 1.3 * s * s), 1.3);
    } else if (group < 0.85) {
        float radius = length(p.pos.xz);
        float angle = atan(p.pos.z, p.pos.x);
        if (restart || radius < 0.25) {
            radius = restart ? 0.25 + 0.65 * random01() : 0.85 + 0.05 * random01();
            angle = random01() * TAU;
        }
        angle += h * 1.6 / radius * (0.4 + bass);
        radius -= h * 0.04 * (1.0 + 2.0 * bass);
        vec3 next = vec3(cos(angle) * radius, (particleHash(i, 43u) - 0.5) * 0.03, sin(angle) * radius);
        p.vel = vec4((next - p.pos.xyz) / max(h, 1e-4), 1.0);
        if (restart || length(p.vel.xyz) > 20.0) p.vel.xyz = vec3(0.0);
        p.pos = vec4(next, 1.0);
        float heat = smoothstep(0.9, 0.25, radius);
        vec3 colour = mix(palette(0.8), vec3(1.0, 0.85, 0.6), heat);
        p.color = vec4(colour * (0.25 + 0.9 * heat + 0.8 * s * s), 1.1);
    } else {
        if (restart) {
            p.pos = vec4(0.0);
            p.vel = vec4(0.0);
        }
        if (uSimParams.z > 0.5) {
            vec3 direction = randomSphere();
            p.pos = vec4(direction * 0.05, 2.2);
            p.vel = vec4(direction * (0.9 + 0.2 * random01()) * (0.7 + bass), 2.2);
        }
        if (p.pos.w > 0.0) {
            p.vel.xyz *= exp(-0.8 * h);
            p.pos.xyz += p.vel.xyz * h;
            p.pos.w -= h;
        }
        float lifeT = clamp(p.pos.w / 2.2, 0.0, 1.0);
        p.color = vec4(mix(palette(0.5), vec3(1.0), 0.4) * lifeT * lifeT * 1.2, 1.6);
    }
    particles[i] = p;
}
