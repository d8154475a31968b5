// Voxel flight's sky: horizon to zenith, twinkling stars, a sun that pulses with the beat and a
// distant mountain range that is the spectrum (left channel to the left, right to the right).
in vec2 vUv;
out vec4 fragColor;

layout(location = 0) uniform vec3 uForward;
layout(location = 1) uniform vec3 uRight;
layout(location = 2) uniform vec3 uUp;
layout(location = 3) uniform vec2 uTanHalf;

void main() {
    vec2 xy = vUv * 2.0 - 1.0;
    vec3 ray = normalize(uForward + uRight * xy.x * uTanHalf.x + uUp * xy.y * uTanHalf.y);
    float elevation = asin(clamp(ray.y, -1.0, 1.0));
    float azimuth = atan(ray.x, ray.z);
    vec3 horizon = voxelFogColor();
    vec3 zenith = vec3(0.008, 0.01, 0.028) + 0.03 * palette(0.1);
    vec3 colour = mix(horizon, zenith, smoothstep(0.0, 0.5, elevation));

    vec2 grid = vec2(azimuth / TAU + 0.5, elevation / PI + 0.5) * 220.0;
    vec2 cell = floor(grid);
    if (hash21(cell) > 0.996) {
        float twinkle = 0.5 + 0.5 * hash21(cell + floor(uTime.x * 3.0));
        float dot_ = smoothstep(0.35, 0.0, length(fract(grid) - 0.5));
        colour += vec3(dot_ * twinkle * smoothstep(0.15, 0.5, elevation));
    }

    vec3 sun = normalize(vec3(0.12, 0.09, 1.0));
    float facing = max(dot(ray, sun), 0.0);
    vec3 sunColour = mix(palette(0.95), vec3(1.0, 0.85, 0.7), 0.4);
    float sunLight = smoothstep(0.9988, 0.9993, facing) * 2.4 + pow(facing, 80.0) * 0.6 + pow(facing, 6.0) * 0.12;
    colour += sunColour * sunLight * (1.0 + 0.4 * uTime.z);

    float quantised = floor(azimuth / 0.012) * 0.012;
    float band = clamp(abs(quantised) / 1.1, 0.0, 1.0);
    float level = spectrumSide(mix(0.02, 0.98, band), quantised > 0.0 ? 1.0 : 0.0).r;
    float ridge = 0.012 + 0.03 * valueNoise(vec2(quantised * 9.0, 3.7)) + 0.14 * pow(max(level, 0.0), 1.2);
    if (elevation < ridge) {
        float rim = smoothstep(ridge - 0.005, ridge, elevation);
        colour = mix(0.7 * horizon + 0.12 * palette(band), 1.6 * palette(band), rim);
    }
    fragColor = vec4(dither(colour), 1.0);
}
