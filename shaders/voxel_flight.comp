// Voxel flight: particles 0 .. 4N^2 - 1 are terrain columns of four world-anchored clipmap levels
// (pos: top of the column, w visible; vel: spring offset and velocity, world cell; color: lit colour
// and column length), the next 8192 are sparks blowing from the peaks.
// uSimParams: camera x, z and the flight direction on the ground; uSimParams2: mountain height
// scale, N, level-0 spacing, spark birth rate; uBurst[k]: beat wave x, z, age, strength.

float pathX(float z) {
    return 6.0 * sin(0.031 * z) + 3.5 * sin(0.067 * z + 1.3);
}

float floorY(float z) {
    return 0.6 * sin(0.05 * z) + 0.3 * sin(0.13 * z + 1.0);
}

float canyonHalfWidth(float z) {
    return 3.4 + sin(0.023 * z + 0.5);
}

float ridgedNoise(vec2 p) {
    float sum = 0.0;
    float amplitude = 0.5;
    for (int k = 0; k < 4; ++k) {
        float n = 1.0 - abs(2.0 * valueNoise(p) - 1.0);
        sum += amplitude * n * n;
        amplitude *= 0.5;
        p = p * 2.07 + 17.3;
    }
    return sum;
}

// Height and wall fraction of the ground at (x, z).
vec2 terrain(vec2 q) {
    float hs = uSimParams2.x;
    float dm = abs(q.x - pathX(q.y));
    float w = canyonHalfWidth(q.y);
    float wall = smoothstep(w, w + 6.0, dm);
    float m = ridgedNoise(0.07 * q);
    float height = floorY(q.y) + 0.12 * valueNoise(0.9 * q) + wall * (1.0 + 10.0 * m * hs)
                 + smoothstep(w + 8.0, w + 40.0, dm) * 5.0 * hs;
    height = mix(height, floor(2.5 * height) / 2.5, 0.3 * wall);
    return vec2(height, wall);
}

ivec2 positiveMod(ivec2 a, int n) {
    return ((a % n) + n) % n;
}

// The cell origin of a level's N x N window, which lies 0.3 N spacings ahead of the camera.
vec2 windowOrigin(float spacing, int n) {
    vec2 centre = uSimParams.xy + uSimParams.zw * 0.3 * float(n) * spacing;
    return floor(centre / spacing) - vec2(float(n / 2));
}

void column(uint i, inout Particle p) {
    int n = int(uSimParams2.y);
    int perLevel = n * n;
    int level = int(i) / perLevel;
    int local = int(i) - level * perLevel;
    float spacing = uSimParams2.z * exp2(float(level));
    vec2 origin = windowOrigin(spacing, n);
    ivec2 ij = ivec2(local % n, local / n);
    ivec2 cell = ivec2(origin) + positiveMod(ij - ivec2(origin), n);
    vec2 ground = (vec2(cell) + 0.5) * spacing;

    bool visible = true;
    if (level > 0) {
        float finer = 0.5 * spacing;
        vec2 low = windowOrigin(finer, n) * finer + spacing;
        vec2 high = low + float(n) * finer - 2.0 * spacing;
        if (all(greaterThan(ground, low)) && all(lessThan(ground, high))) visible = false;
    }
    vec2 toCell = ground - uSimParams.xy;
    float ahead = dot(toCell, uSimParams.zw);
    float lateral = dot(toCell, vec2(-uSimParams.w, uSimParams.z));
    if (ahead < -2.0 || abs(lateral) > 1.7 * ahead + 3.0) visible = false;

    bool moved = any(notEqual(vec2(cell), p.vel.zw));
    float offset = p.vel.x;
    float velocity = p.vel.y;
    if (uSimCounts.z != 0 || p.pos.w <= 0.0 || moved || !visible) {
        offset = 0.0;
        velocity = 0.0;
    }
    if (!visible) {
        p.pos.w = 0.0;
        p.vel = vec4(0.0, 0.0, vec2(cell));
        return;
    }

    float force = 0.0;
    for (int k = 0; k < uSimCounts.y; ++k) {
        vec4 wave = uBurst[k];
        float ring = length(ground - wave.xy) - 14.0 * wave.z;
        force += exp(-ring * ring) * exp(-0.7 * wave.z) * wave.w;
    }
    float dt = uSim.x;
    velocity += (-38.0 * offset - 4.5 * velocity + 55.0 * force) * dt;
    offset += velocity * dt;

    vec2 here = terrain(ground);
    float height = here.x;
    float wall = here.y;
    float heightX = terrain(ground + vec2(spacing, 0.0)).x;
    float heightZ = terrain(ground + vec2(0.0, spacing)).x;
    vec3 normal = normalize(vec3(height - heightX, spacing, height - heightZ));
    float light = 0.25 + 0.85 * max(0.0, dot(normal, normalize(vec3(-0.5, 0.8, -0.3))));
    float heightT = clamp((height - floorY(ground.y)) / 12.0, 0.0, 1.0);
    vec3 albedo = palette(0.15 + 0.75 * heightT);
    albedo = mix(albedo, vec3(0.92, 0.93, 1.0), 0.6 * smoothstep(0.7, 0.95, heightT));
    vec3 floorColour = vec3(0.05, 0.05, 0.08) + 0.2 * palette(0.05);
    albedo = mix(floorColour, albedo, smoothstep(0.0, 0.35, wall));
    albedo *= 0.88 + 0.24 * hash21(vec2(cell));
    float river = 1.0 - smoothstep(0.06, 0.3, abs(ground.x - pathX(ground.y)));
    vec3 glow = palette(0.3) * river * (1.0 - wall) * (0.22 + 0.9 * uEnergy.x)
              + palette(0.9) * smoothstep(0.6, 0.9, heightT) * 1.2 * uEnergy.z
              + palette(0.65) * (0.5 * force + 0.6 * max(offset, 0.0));
    float len = 1.3 * max(abs(height - heightX), abs(height - heightZ)) + 1.2 * spacing + max(offset, 0.0);

    p.pos = vec4(ground.x, height + offset, ground.y, 1.0);
    p.vel = vec4(offset, velocity, vec2(cell));
    p.color = vec4(albedo * light * 0.42 + glow, len);
}

void spark(uint i, inout Particle p) {
    float dt = uSim.x;
    if (uSimCounts.z != 0) {
        p.pos = vec4(0.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
        p.color = vec4(0.0, 0.0, 0.0, 0.05);
        return;
    }
    vec2 dir = uSimParams.zw;
    vec2 side = vec2(-dir.y, dir.x);
    if (p.pos.w <= 0.0) {
        if (random01() >= uSimParams2.w * dt) return;
        float along = 4.0 + 45.0 * random01();
        vec2 ground = uSimParams.xy + dir * along + side * (2.0 * random01() - 1.0) * 0.9 * along;
        vec2 here = terrain(ground);
        if (here.y < 0.6) return;
        float life = 1.5 + 1.5 * random01();
        p.pos = vec4(ground.x, here.x + 0.1, ground.y, life);
        vec2 drift = 0.4 * randomDisk();
        p.vel = vec4(drift.x, 0.8 + random01(), drift.y, life);
        return;
    }
    p.vel.xyz += (vec3(0.9, 0.35, 0.0) - p.vel.xyz) * (1.0 - exp(-0.8 * dt));
    p.pos.xyz += p.vel.xyz * dt;
    p.pos.w -= dt;
    float age = p.vel.w - p.pos.w;
    float u = particleHash(i, 11u);
    p.color = vec4(palette(0.8 + 0.2 * u) * 2.6 * max(p.pos.w, 0.0) / max(p.vel.w, 1e-3) * smoothstep(0.0, 0.3, age),
                   0.05);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    int n = int(uSimParams2.y);
    if (int(i) < 4 * n * n) {
        column(i, p);
    } else {
        spark(i, p);
    }
    particles[i] = p;
}
