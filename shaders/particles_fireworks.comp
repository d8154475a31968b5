// Fireworks (mode 8): the CPU names the bursts of this frame (place, strength, hue, a range of
// particles and a kind: sphere, ring, willow, crackle); their sparks fly out, slow down and fall.
const int kRing = 1;
const int kWillow = 2;
const int kCrackle = 3;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    int n = uSimCounts.x;
    if (uSimCounts.z != 0 || any(isnan(p.pos)) || any(isnan(p.vel)) || any(isinf(p.vel))) {
        p.pos = vec4(0.0);
        p.vel = vec4(0.0);
        p.color = vec4(0.0);
    }
    for (int b = 0; b < min(uSimCounts.y, 8); ++b) {
        ivec4 range = uBurstRange[b];
        int offset = (int(i) - range.x + n) % n;
        if (offset >= range.y) continue;
        vec4 burst = uBurst[b];
        int kind = range.z;
        vec2 direction;
        if (kind == kRing) {
            float a = random01() * TAU;
            float tilt = fract(7.31 * burst.w) * PI;
            vec2 c = vec2(cos(a), 0.4 * sin(a));
            direction = vec2(c.x * cos(tilt) - c.y * sin(tilt), c.x * sin(tilt) + c.y * cos(tilt));
        } else {
            direction = randomSphere().xy;
        }
        float speed = burst.z * (0.93 + 0.07 * random01());
        if (random01() < 0.1) speed *= 0.4;
        float life = kind == kWillow ? 2.8 + 1.2 * random01() : 1.5 + 0.9 * random01();
        float hue = burst.w + (random01() - 0.5) * 0.06;
        p.pos = vec4(burst.xy, hue, life);
        p.vel = vec4(direction * speed, float(kind), life);
    }
    if (p.pos.w > 0.0) {
        int kind = int(p.vel.z + 0.5);
        bool willow = kind == kWillow;
        float k = willow ? 2.4 : 1.5;
        p.vel.xy *= exp(-k * h);
        p.vel.y -= uSimParams.x * (willow ? 0.55 : 1.0) * h;
        p.pos.xy += p.vel.xy * h;
        p.pos.w -= h;
        float lifeT = clamp(p.pos.w / max(p.vel.w, 1e-3), 0.0, 1.0);
        float age = p.vel.w - p.pos.w;
        float spread = length(p.vel.xy) * (exp(min(k * age, 30.0)) - 1.0) / k;
        vec3 colour = willow ? vec3(1.0, 0.6, 0.22) : palette(fract(p.pos.z));
        colour = mix(colour, vec3(1.0), clamp(1.0 - age / 0.3, 0.0, 1.0));
        float brightness = pow(lifeT, 1.4) * 1.5 * clamp(spread * spread / 0.012, 0.02, 1.0);
        if (kind == kCrackle && lifeT < 0.6) brightness *= random01() < 0.5 ? 0.0 : 2.5;
        brightness *= 1.0 + 0.6 * uEnergy.z;
        if (kind == kRing) brightness *= 0.18;
        p.color = vec4(colour * brightness, willow ? 1.9 : 2.4);
    }
    particles[i] = p;
}
