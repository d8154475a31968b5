// Flow (mode 7): particles drift on a curl-noise field, which has no sources or sinks, so they never
// clump; the mids add a swirl about the centre and a beat kicks them along their way.
float streamFunction(vec2 p, float t) {
    vec2 q = 2.4 * p;
    return valueNoise(q + vec2(0.11 * t, -0.07 * t))
         + 0.5 * valueNoise(2.03 * q + vec2(-0.17 * t, 0.13 * t) + 13.7);
}

vec2 curlAt(vec2 p, float t) {
    const float e = 0.004;
    float dx = streamFunction(p + vec2(e, 0.0), t) - streamFunction(p - vec2(e, 0.0), t);
    float dy = streamFunction(p + vec2(0.0, e), t) - streamFunction(p - vec2(0.0, e), t);
    return vec2(dy, -dx) / (2.0 * e);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    float halfWidth = 0.5 * aspect();
    bool restart = uSimCounts.z != 0;
    bool invalid = any(isnan(p.pos)) || any(isinf(p.pos)) || any(isnan(p.vel)) || any(isinf(p.vel));
    if (restart || invalid || !(p.pos.w > 0.0) || abs(p.pos.x) > halfWidth + 0.06 || abs(p.pos.y) > 0.56) {
        float life = 2.0 + 5.0 * random01();
        vec2 place = vec2((2.0 * random01() - 1.0) * (halfWidth + 0.04), (2.0 * random01() - 1.0) * 0.54);
        p.pos = vec4(place, 0.0, restart || invalid ? life * random01() : life);
        p.vel = vec4(0.0, 0.0, 0.0, life);
    }
    float r = length(p.pos.xy);
    vec2 tangent = r > 1e-4 ? vec2(-p.pos.y, p.pos.x) / r : vec2(0.0);
    vec2 target = curlAt(p.pos.xy, uSim.y) * uSimParams.x + tangent * uSimParams.y * smoothstep(0.7, 0.0, r);
    p.vel.xy += (target - p.vel.xy) * (1.0 - exp(-5.0 * h));
    if (uSim.z > 0.0) p.vel.xy *= 1.0 + uSim.z * (0.5 + random01());
    p.pos.xy += p.vel.xy * h;
    p.pos.w -= h;

    float speed = length(p.vel.xy);
    float band = clamp(r / 0.62, 0.0, 1.0);
    float s = spectrumAt(band);
    float heading = atan(p.vel.y, p.vel.x + 1e-6);
    vec3 colour = palette(0.6 * (0.5 + 0.5 * cos(heading)) + 0.4 * band);
    colour = mix(colour, vec3(1.0), 0.45 * smoothstep(0.25, 0.9, speed));
    float age = p.vel.w - p.pos.w;
    float fade = smoothstep(0.0, 0.6, age) * smoothstep(0.0, 0.8, p.pos.w);
    float brightness = (0.2 + 1.5 * s * s + 0.5 * uTime.w) * fade * (0.35 + 1.3 * smoothstep(0.02, 0.2, speed));
    p.color = vec4(colour * brightness, 1.0 + 0.8 * particleHash(i, 5u));
    particles[i] = p;
}
