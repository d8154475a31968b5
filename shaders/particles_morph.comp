// Metamorphosis (mode 31): up to a million points morph between six figures (sphere, torus knot,
// double helix, galaxy, wave sheet, blossom) and the cover picture. Each point finds its place on
// both figures from its index alone; the change runs as a wave over the figure, springs pull the
// points, a flow field stirs them, beats push and a drop blows the figure apart.
layout(binding = 3) uniform sampler2D uCover;

const int kCoverShape = 6;
const float kGoldenAngle = 2.39996323;

vec3 fibonacciPoint(uint i, float n) {
    float y = 1.0 - 2.0 * (float(i) + 0.5) / n;
    float r = sqrt(max(1.0 - y * y, 0.0));
    float phi = float(i) * kGoldenAngle;
    return vec3(cos(phi) * r, y, sin(phi) * r);
}

// Place of point i on a figure, and the spectrum band that drives it.
vec3 shapePoint(int shape, uint i, float n, float t, out float band) {
    if (shape == 0) {
        vec3 d = fibonacciPoint(i, n);
        band = abs(d.y);
        float s = spectrumAt(band);
        return d * (0.72 + 0.42 * pow(s, 1.3) + 0.015 * (particleHash(i, 101u) - 0.5));
    }
    if (shape == 1) {
        float u = TAU * particleHash(i, 102u);
        band = u / TAU;
        float s = spectrumAt(band);
        float r = 2.0 + cos(3.0 * u);
        vec3 curve = vec3(r * cos(2.0 * u), sin(3.0 * u), r * sin(2.0 * u)) * 0.34;
        vec3 offset = normalize(vec3(particleHash(i, 103u), particleHash(i, 104u), particleHash(i, 105u)) - 0.5 + 1e-3);
        return curve + offset * (0.08 + 0.09 * s) * sqrt(particleHash(i, 106u));
    }
    if (shape == 2) {
        float pick = particleHash(i, 107u);
        float height = -1.3 + 2.6 * particleHash(i, 108u);
        float across = 0.0;
        if (pick >= 0.78) {
            height = -1.3 + 2.6 * (floor(particleHash(i, 108u) * 26.0) + 0.5) / 26.0;
            across = particleHash(i, 109u);
        } else if (pick >= 0.39) {
            across = 1.0;
        }
        band = (height + 1.3) / 2.6;
        float s = spectrumAt(band);
        float phase = 4.2 * height + 0.6 * t;
        vec3 a = vec3(0.42 * cos(phase), height, 0.42 * sin(phase));
        vec3 b = vec3(-a.x, height, -a.z);
        vec3 jitter = (vec3(particleHash(i, 110u), particleHash(i, 111u), particleHash(i, 112u)) - 0.5) * (0.05 + 0.08 * s);
        return mix(a, b, across) + jitter;
    }
    if (shape == 3) {
        float arm = floor(particleHash(i, 113u) * 3.0);
        float r = pow(particleHash(i, 114u), 0.7) * 1.25;
        band = r / 1.25;
        float s = spectrumAt(band);
        float angle = arm * TAU / 3.0 + 3.2 * r + 0.15 * t / (0.3 + r)
                    + (particleHash(i, 115u) - 0.5) * (0.15 + 0.4 * r) * (1.0 + 0.3 * s);
        float thin = (particleHash(i, 110u) - 0.5) * 0.06 * (1.0 - 0.5 * band);
        return vec3(cos(angle) * r, thin, sin(angle) * r);
    }
    if (shape == 4) {
        float side = max(floor(sqrt(n)), 1.0);
        float k = mod(float(i), side * side);
        vec2 g = (vec2(mod(k, side), floor(k / side)) + 0.5) / side;
        vec2 xz = (g - 0.5) * 2.6;
        float r = length(xz);
        band = clamp(r / 1.6, 0.0, 1.0);
        float s = spectrumAt(band);
        float y = (0.08 + 0.35 * s) * cos(9.0 * r - 3.0 * t) * exp(-0.9 * r);
        return vec3(xz.x, y, xz.y) * 0.95;
    }
    if (shape == 5) {
        vec3 d = fibonacciPoint(i, n);
        float phi = atan(d.z, d.x);
        float petal = abs(cos(2.5 * phi + 0.2 * t));
        band = petal;
        float s = spectrumAt(band);
        float horizontal = sqrt(max(1.0 - d.y * d.y, 0.0));
        float radius = (0.35 + 0.75 * petal * petal * (0.55 + 0.45 * horizontal)) * (0.8 + 0.4 * s);
        return vec3(d.x * radius, d.y * radius * 0.7, d.z * radius);
    }
    vec2 uv;
    vec3 point = coverPlanePoint(i, n, uBurst[0], uv);
    band = 1.0 - uv.y;
    return point;
}

// A divergence-free stir: each component depends only on the other two coordinates.
vec3 flowField(vec3 p, float t) {
    return vec3(sin(3.1 * p.y + 0.7 * t) + 0.5 * sin(7.3 * p.z - 0.4 * t),
                sin(2.9 * p.z - 0.5 * t) + 0.5 * sin(6.7 * p.x + 0.3 * t),
                sin(3.3 * p.x + 0.6 * t) + 0.5 * sin(7.1 * p.y - 0.2 * t));
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    float t = uSim.y;
    float n = float(uSimCounts.x);
    int shapeA = clamp(uSimCounts.y, 0, kCoverShape);
    int shapeB = clamp(int(uSimParams2.x + 0.5), 0, kCoverShape);
    float blend = uSimParams.x;
    float spring = uSimParams.y;
    float turbulence = uSimParams.z;
    bool invalid = any(isnan(p.pos)) || any(isinf(p.pos)) || any(isnan(p.vel)) || any(isinf(p.vel));
    if (uSimCounts.z != 0 || invalid) {
        p.pos = vec4(randomSphere() * (2.0 + 2.0 * random01()), 1.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
    }
    float bandA;
    float bandB;
    vec3 a = shapePoint(shapeA, i, n, t, bandA);
    vec3 b = shapePoint(shapeB, i, n, t, bandB);
    float hash = particleHash(i, 120u);
    float w = shapeA == kCoverShape ? 0.9 * length(a.xy) : 0.4 * a.y + 0.5;
    float delay = 0.6 * clamp(w + 0.25 * (hash - 0.5), 0.0, 1.0);
    float m = smoothstep(delay, delay + 0.4, blend);
    vec3 target = mix(a, b, m);
    float band = mix(bandA, bandB, m);

    vec3 outward = length(p.pos.xyz) > 1e-4 ? normalize(p.pos.xyz) : vec3(0.0, 1.0, 0.0);
    p.vel.xyz += ((8.0 + 8.0 * hash) * spring * (target - p.pos.xyz) - 3.2 * p.vel.xyz) * h;
    p.vel.xyz += flowField(p.pos.xyz, t) * turbulence * h;
    if (uSim.z > 0.0) p.vel.xyz += outward * uSim.z * (0.4 + hash);
    if (uSim.w > 0.0) p.vel.xyz += (outward * (0.6 + 0.8 * random01()) + randomSphere() * 0.15) * uSim.w;
    p.pos.xyz += p.vel.xyz * h;
    p.pos.w = 1.0;

    float speed = length(p.vel.xyz);
    float s = spectrumAt(band);
    vec3 colour = palette(fract(0.8 * band + uSimParams.w + 0.1 * hash));
    colour = mix(colour, vec3(1.0), 0.7 * smoothstep(0.6, 3.0, speed));
    float brightness = (0.25 + 1.4 * s * s) * (1.0 + 0.5 * smoothstep(0.5, 2.5, speed));
    // 1 - m leaving the cover, m entering it, so 1 while the cover holds (both shapes the cover).
    float coverWeight = (shapeA == kCoverShape ? 1.0 - m : 0.0) + (shapeB == kCoverShape ? m : 0.0);
    if (coverWeight > 0.0) {
        vec2 uv;
        coverPlanePoint(i, n, uBurst[0], uv);
        vec3 texel = textureLod(uCover, uv, uBurst[1].x).rgb * uBurst[1].y;
        colour = mix(colour, texel, coverWeight);
        brightness = mix(brightness, 1.0, coverWeight);
    }
    bool sparkle = particleHash(i, 121u) < 0.007 && coverWeight < 0.5;
    p.color = vec4(colour * brightness * (sparkle ? 3.0 : 1.0), sparkle ? 2.6 : 1.0 + 0.6 * particleHash(i, 122u));
    particles[i] = p;
}
