// Noise sphere (mode 33): points on and in a sphere whose skin a slowly moving three-octave gradient
// noise pushes in and out; the bass raises the relief, the mids make it finer, the treble trembles
// and sparkles. A new cover forms on a plane in front of the sphere and lets go from its centre.
layout(binding = 3) uniform sampler2D uCover;

const float kGoldenAngle = 2.39996323;

vec3 latticeGradient(vec3 cell) {
    uvec3 c = uvec3(ivec3(cell) + 4096);
    uint h = pcg(c.x ^ pcg(c.y ^ pcg(c.z)));
    float z = unitFloat(h) * 2.0 - 1.0;
    float a = unitFloat(pcg(h)) * TAU;
    float r = sqrt(max(1.0 - z * z, 0.0));
    return vec3(r * cos(a), r * sin(a), z);
}

float gradientNoise(vec3 p) {
    vec3 c = floor(p);
    vec3 f = p - c;
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float result = 0.0;
    for (int k = 0; k < 8; ++k) {
        vec3 corner = vec3(float(k & 1), float((k >> 1) & 1), float((k >> 2) & 1));
        float v = dot(latticeGradient(c + corner), f - corner);
        vec3 weight = mix(1.0 - u, u, corner);
        result += v * weight.x * weight.y * weight.z;
    }
    return 2.0 * result;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    float n = float(uSimCounts.x);
    float amplitude = uSimParams.x;
    float frequency = uSimParams.y;
    float fieldTime = uSimParams.w;
    float coverTime = uSimParams2.w;
    float y = 1.0 - 2.0 * (float(i) + 0.5) / n;
    float ring = sqrt(max(1.0 - y * y, 0.0));
    float phi = float(i) * kGoldenAngle;
    vec3 direction = vec3(cos(phi) * ring, y, sin(phi) * ring);
    bool invalid = any(isnan(p.pos)) || any(isinf(p.pos)) || any(isnan(p.vel)) || any(isinf(p.vel));
    if (uSimCounts.z != 0 || invalid) {
        p.pos = vec4(direction * 0.02, 1.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
    }
    float hash = particleHash(i, 201u);
    bool skin = particleHash(i, 202u) < 0.85;
    float layer = skin ? 1.0 - 0.025 * hash : 0.25 + 0.65 * pow(hash, 0.6);
    vec3 q = direction * frequency;
    float field = 0.62 * gradientNoise(q + vec3(0.0, 0.0, fieldTime))
                + 0.27 * gradientNoise(2.03 * q + vec3(-0.7 * fieldTime, 5.2, 1.3))
                + 0.11 * gradientNoise(4.11 * q + vec3(9.1, 1.3 * fieldTime, -3.7));
    float radius = max(uSimParams2.x * layer * (1.0 + amplitude * field), 0.05);
    vec3 target = direction * radius + randomSphere() * uSimParams.z * (0.5 + random01());
    float onCover = 0.0;
    vec2 uv = vec2(0.5);
    if (coverTime >= 0.0) {
        vec3 point = coverPlanePoint(i, n, uBurst[0], uv);
        float release = 2.6 + 1.2 * (0.65 * 1.4 * length((uv - 0.5) * vec2(uBurst[0].w, 1.0)) + 0.35 * hash);
        onCover = 1.0 - smoothstep(release, release + 0.5, coverTime);
        target = mix(target, point, onCover);
    }
    p.vel.xyz += ((26.0 + 14.0 * hash) * (target - p.pos.xyz) - 6.5 * p.vel.xyz) * h;
    if (uSim.z > 0.0) p.vel.xyz += direction * uSim.z * (0.5 + hash);
    p.pos.xyz += p.vel.xyz * h;
    p.pos.w = 1.0;

    float speed = length(p.vel.xyz);
    float height = 0.5 * field + 0.5;
    vec3 colour = palette(fract(0.15 + 0.75 * height + uSimParams2.y));
    float brightness = skin ? 0.55 + 2.2 * smoothstep(0.55, 0.95, height) + 0.6 * amplitude : 0.25;
    if (random01() < uSimParams2.z) {
        if (particleHash(i, 203u) < 0.6) colour = vec3(1.0);
        brightness *= 4.0;
    }
    brightness *= 1.0 + 0.6 * smoothstep(0.6, 2.5, speed);
    colour *= brightness;
    if (onCover > 0.0) colour = mix(colour, textureLod(uCover, uv, uBurst[1].x).rgb * uBurst[1].y, onCover);
    p.color = vec4(colour, skin ? 1.0 + 0.5 * hash : 1.6);
    particles[i] = p;
}
