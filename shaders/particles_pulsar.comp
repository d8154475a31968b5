// Pulsar (mode 10): every particle owns an angle on a ring whose radius swings with the spectrum at
// the band of that angle (fourfold symmetric); springs hold it there, the treble jitters it, a beat
// throws it outward and a few loose sparks fly farther.
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    if (uSimCounts.z != 0 || any(isnan(p.pos)) || any(isnan(p.vel)) || any(isinf(p.pos)) || any(isinf(p.vel))) {
        p.pos = vec4((random01() - 0.5) * aspect(), random01() - 0.5, 0.0, 1.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
    }
    float theta = TAU * particleHash(i, 11u);
    float layer = particleHash(i, 12u);
    bool spark = particleHash(i, 13u) < 0.12;
    float band = 1.0 - abs(sin(theta));
    float s = spectrumAt(band);
    vec2 direction = vec2(cos(theta + uSimParams.z), sin(theta + uSimParams.z));
    float radius = uSimParams.x + (layer - 0.5) * 0.025 + uSimParams.y * pow(s, 1.3) * (0.35 + 0.65 * layer);
    vec2 target = direction * radius;
    float k = spark ? 5.0 : 55.0;
    float c = spark ? 1.1 : 6.5;
    vec2 force = k * (target - p.pos.xy) - c * p.vel.xy + randomDisk() * (0.15 + 0.8 * uEnergy.z);
    p.vel.xy += force * h;
    if (uSim.z > 0.0) p.vel.xy += direction * uSim.z * (0.5 + random01()) * (spark ? 2.2 : 1.0);
    p.pos.xy += p.vel.xy * h;
    p.pos.w = 1.0;

    float speed = length(p.vel.xy);
    vec3 colour = mix(palette(0.9 * band + 0.1 * layer), vec3(1.0), 0.5 * smoothstep(0.3, 1.5, speed));
    float brightness = 0.3 + 1.8 * s * s * (0.5 + 0.5 * layer) + 0.4 * uTime.z;
    if (spark) brightness *= 1.4;
    p.color = vec4(colour * brightness, spark ? 2.0 : 1.4);
    particles[i] = p;
}
