// Meteors (mode 25): a sky of fixed, twinkling stars through which meteors shoot now and then (more
// with the level, one more on every beat); their long trails come from the streak drawing.
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    float t = uSim.y;
    float halfWidth = 0.5 * aspect();
    if (particleHash(i, 51u) < 0.92) {
        float magnitude = pow(particleHash(i, 54u), 6.0);
        float s = spectrumAt(particleHash(i, 55u));
        float twinkle = 0.7 + 0.3 * sin(t * (1.0 + 3.0 * particleHash(i, 56u)) + TAU * particleHash(i, 57u));
        p.pos = vec4((2.0 * particleHash(i, 52u) - 1.0) * halfWidth, particleHash(i, 53u) - 0.5, 0.0, 1.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
        p.color = vec4(mix(palette(particleHash(i, 58u)), vec3(1.0), 0.6) * twinkle * (0.08 + magnitude * (0.8 + 1.5 * s)),
                       1.0 + 1.2 * magnitude);
        particles[i] = p;
        return;
    }
    if (uSimCounts.z != 0 || any(isnan(p.pos)) || any(isnan(p.vel)) || any(isinf(p.pos))) {
        p.pos = vec4(0.0);
        p.vel = vec4(0.0);
        p.color = vec4(0.0);
    }
    if (!(p.pos.w > 0.0)) {
        if (random01() < uSimParams.x * h) {
            float life = 0.7 + 0.9 * random01();
            float angle = -0.6 - 0.35 * random01();
            float side = random01() < 0.5 ? -1.0 : 1.0;
            float speed = (0.6 + 0.7 * random01()) * uSimParams.y;
            vec2 start = vec2((-0.3 + 1.6 * random01()) * halfWidth * -side, 0.25 + 0.3 * random01());
            p.pos = vec4(start, 0.0, life);
            p.vel = vec4(vec2(cos(angle) * side, sin(angle)) * speed, 0.0, life);
        } else {
            p.pos.w = 0.0;
            particles[i] = p;
            return;
        }
    }
    p.pos.xy += p.vel.xy * h;
    p.pos.w -= h;
    float lifeT = clamp(p.pos.w / max(p.vel.w, 1e-3), 0.0, 1.0);
    float glow = sin(PI * lifeT) * (2.0 + 2.0 * uTime.w);
    p.color = vec4(mix(palette(0.7), vec3(1.0), 0.55) * glow, 2.0);
    particles[i] = p;
}
