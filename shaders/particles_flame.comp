// Fractal flame (mode 16): a chaos game. Each particle keeps a point of the fractal (vel.xy) and a
// colour coordinate (vel.z) and makes six jumps per frame with one of four affine maps, each blended
// with its variation (sine, bubble, swirl, horseshoe); the picture is shown in N rotated copies.
vec2 variation(int map, vec2 q) {
    float r2 = dot(q, q);
    if (map == 0) return sin(q);
    if (map == 1) return 4.0 * q / (r2 + 4.0);
    if (map == 2) return vec2(q.x * sin(r2) - q.y * cos(r2), q.x * cos(r2) + q.y * sin(r2));
    float r = max(sqrt(r2), 1e-4);
    return vec2((q.x - q.y) * (q.x + q.y), 2.0 * q.x * q.y) / r;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    vec2 q = p.vel.xy;
    float c = p.vel.z;
    if (uSimCounts.z != 0 || any(isnan(p.vel)) || any(isinf(p.vel)) || dot(q, q) > 2500.0) {
        q = randomDisk();
        c = random01();
    }
    for (int jump = 0; jump < 6; ++jump) {
        float pick = random01();
        int map = 3;
        for (int k = 0; k < 3; ++k) {
            if (pick < uBurst[2 * k + 1].z) {
                map = k;
                break;
            }
        }
        vec4 linear = uBurst[2 * map];
        vec4 extra = uBurst[2 * map + 1];
        vec2 moved = vec2(linear.x * q.x + linear.y * q.y, linear.z * q.x + linear.w * q.y) + extra.xy;
        q = mix(moved, variation(map, moved), extra.w);
        c = mix(c, float(map) / 3.0, 0.5);
    }
    if (any(isnan(q)) || any(isinf(q))) q = vec2(0.0);
    float copies = max(uSimParams.x, 1.0);
    float copy = floor(random01() * copies);
    float angle = copy * TAU / copies + uSimParams.y;
    vec2 screen = mat2(cos(angle), sin(angle), -sin(angle), cos(angle)) * q * 0.34 * uSimParams.z;
    bool visible = abs(screen.x) <= 1.5 && abs(screen.y) <= 1.5;
    float s = spectrumAt(0.05 + 0.85 * c);
    vec3 colour = palette(c) * (0.35 + 1.6 * s * s + 0.4 * uTime.z);
    p.pos = vec4(screen, 0.0, visible ? 1.0 : 0.0);
    p.vel = vec4(q, c, 1.0);
    p.color = vec4(colour, 1.0);
    particles[i] = p;
}
