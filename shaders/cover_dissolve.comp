// Cover transition points: point i owns one cell of the 288 x 288 grid. They fly in from a wide
// cloud and settle within 0.9 s, breathe with the bass, and from their release time on (the centre
// first, with a grainy edge) drift away in a smoky swirl. Places are in picture heights from the centre.
layout(binding = 3) uniform sampler2D uCover;

// A divergence-free swirl: the curl of a sum of sines.
vec2 swirl(vec2 p, float t) {
    // stream function: sin(1.7x + 0.6t) cos(1.3y) + 0.5 sin(2.9y - 0.4t + 1) cos(2.3x)
    float dPsiDx = 1.7 * cos(1.7 * p.x + 0.6 * t) * cos(1.3 * p.y)
                 - 0.5 * 2.3 * sin(2.9 * p.y - 0.4 * t + 1.0) * sin(2.3 * p.x);
    float dPsiDy = -1.3 * sin(1.7 * p.x + 0.6 * t) * sin(1.3 * p.y)
                 + 0.5 * 2.9 * cos(2.9 * p.y - 0.4 * t + 1.0) * cos(2.3 * p.x);
    return vec2(dPsiDy, -dPsiDx);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    uint grid = uint(max(uSimCounts.y, 1));
    float height = uSimParams.x;
    float coverAspect = uSimParams.y;
    float t = uSim.y;
    float h = uSim.x;
    vec2 uv = (vec2(float(i % grid), float(i / grid)) + 0.5) / float(grid);
    vec2 home = vec2((uv.x - 0.5) * height * coverAspect, (0.5 - uv.y) * height);
    vec3 texel = textureLod(uCover, uv, uSimParams2.x).rgb;
    if (uSimCounts.z != 0 || any(isnan(p.pos)) || any(isnan(p.vel))) {
        float release = 2.6 + 1.2 * (0.65 * 1.4 * length((uv - 0.5) * vec2(coverAspect, 1.0))
                                   + 0.35 * particleHash(i, 301u));
        p.pos = vec4(home, 0.0, release);
        p.vel = vec4(0.0);
        p.color = vec4(texel, 1.0);
    }
    float release = p.pos.w;
    if (t < release) {
        float f = 1.0 - pow(1.0 - min(t / 0.9, 1.0), 3.0);
        vec2 scattered = home * 2.4 + (vec2(particleHash(i, 302u), particleHash(i, 303u)) - 0.5) * 0.9;
        vec2 place = mix(scattered, home, f);
        if (t > 0.9) place *= 1.0 + 0.012 * uSimParams.z;
        p.pos.xy = place;
        p.vel = vec4(0.0);
        p.color = vec4(texel, 1.0);
    } else {
        vec2 outward = length(p.pos.xy) > 1e-4 ? normalize(p.pos.xy) : vec2(0.0, 1.0);
        if (p.vel.w < 0.5) {
            p.vel = vec4(outward * (0.12 + 0.3 * random01()) + vec2(0.0, 0.08) + randomDisk() * 0.08, 0.0, 1.0);
        }
        p.vel.xy += swirl(1.3 * p.pos.xy, t) * 0.35 * h;
        if (uSimParams.w > 0.5) p.vel.xy += outward * 0.25 * random01();
        p.vel.xy *= exp(-0.5 * h);
        p.pos.xy += p.vel.xy * h;
    }
    particles[i] = p;
}
