// Medusa water, seen from below: deep to shallow colour by the ray's height, light shafts from a
// noise sampled on a circle (no seam) and caustics on the surface overhead.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(location = 0) uniform vec4 uEye;    // eye, tan of half the field of view
layout(location = 1) uniform vec4 uRight;
layout(location = 2) uniform vec4 uUp;
layout(location = 3) uniform vec4 uFwd;
layout(location = 4) uniform vec4 uWater;  // light, flash, palette share, time

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = dot(i, vec3(1.0, 57.0, 113.0));
    float a = mix(mix(hash11(n), hash11(n + 1.0), f.x), mix(hash11(n + 57.0), hash11(n + 58.0), f.x), f.y);
    float b = mix(mix(hash11(n + 113.0), hash11(n + 114.0), f.x), mix(hash11(n + 170.0), hash11(n + 171.0), f.x), f.y);
    return 2.0 * mix(a, b, f.z) - 1.0;
}

float fbm(vec3 p) {
    float sum = 0.0;
    float amplitude = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += amplitude * noise3(p);
        p = p * 2.03 + vec3(17.1, 3.7, 9.2);
        amplitude *= 0.5;
    }
    return sum;
}

void main() {
    vec2 ndc = vUv * 2.0 - 1.0;
    float aspect = uResolution.x * uResolution.w;
    vec3 ray = normalize(uFwd.xyz + uRight.xyz * ndc.x * uEye.w * aspect + uUp.xyz * ndc.y * uEye.w);
    float up = ray.y;
    float time = uWater.w;
    vec3 tint = mix(vec3(1.0), 1.4 * palette(0.55), uWater.z);
    vec3 deep = vec3(0.0, 0.012, 0.03);
    vec3 mid = vec3(0.0, 0.09, 0.14) * tint;
    vec3 shallow = vec3(0.12, 0.42, 0.52) * tint;
    vec3 colour = mix(deep, mid, smoothstep(-0.6, 0.35, up));
    colour = mix(colour, shallow, 0.8 * smoothstep(0.35, 0.95, up));

    vec2 around = normalize(ray.xz + vec2(1e-5));
    float shafts = clamp(0.5 + 0.5 * fbm(vec3(2.2 * around, 0.04 * time)), 0.0, 1.0);
    shafts = shafts * shafts * shafts;
    shafts *= smoothstep(-0.15, 0.85, up) * (1.0 - 0.4 * smoothstep(0.92, 1.0, up));
    colour += shallow * 0.55 * shafts * uWater.x;

    float c = abs(1.6 * fbm(vec3(3.0 * ray.xz / max(up, 0.05), 0.25 * time)));
    float caustics = pow(max(1.0 - c, 0.0), 6.0) * smoothstep(0.55, 0.95, up);
    colour += vec3(0.6, 0.95, 1.0) * 0.35 * caustics * uWater.x;

    colour *= uWater.x;
    colour += mid * 0.6 * uWater.y;
    fragColor = vec4(dither(colour), 1.0);
}
