// Singularität sky: sparse stars and dust, a faint nebula and a tilted galactic band, drawn into the
// background target that the lens pass bends afterwards.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(location = 0) uniform vec4 uEye;    // eye, tan of half the field of view
layout(location = 1) uniform vec4 uRight;
layout(location = 2) uniform vec4 uUp;
layout(location = 3) uniform vec4 uFwd;
layout(location = 4) uniform vec4 uSky;    // brightness, palette share

// 3-D value noise in -1..1.
float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = dot(i, vec3(1.0, 57.0, 113.0));
    float a = mix(mix(hash11(n), hash11(n + 1.0), f.x), mix(hash11(n + 57.0), hash11(n + 58.0), f.x), f.y);
    float b = mix(mix(hash11(n + 113.0), hash11(n + 114.0), f.x), mix(hash11(n + 170.0), hash11(n + 171.0), f.x), f.y);
    return 2.0 * mix(a, b, f.z) - 1.0;
}

float cellHash(vec3 c) {
    return hash11(dot(c, vec3(1.0, 57.0, 113.0)) * 0.013 + 0.7);
}

void main() {
    vec2 ndc = vUv * 2.0 - 1.0;
    float aspect = uResolution.x * uResolution.w;
    vec3 d = normalize(uFwd.xyz + uRight.xyz * ndc.x * uEye.w * aspect + uUp.xyz * ndc.y * uEye.w);

    vec3 p = d * 140.0;
    vec3 cell = floor(p);
    float h = cellHash(cell);
    float star = 0.0;
    if (h >= 0.985) {
        vec3 centre = cell + 0.5 + 0.7 * (vec3(cellHash(cell + 3.1), cellHash(cell + 7.3), cellHash(cell + 1.9)) - 0.5);
        float r = length(p - centre);
        star = exp(-14.0 * r * r) * h * h * h;
    }
    vec3 q = d * 320.0;
    vec3 dustCell = floor(q);
    float dust = 0.0;
    if (cellHash(dustCell + 11.0) >= 0.993) dust = smoothstep(0.35, 0.0, length(q - dustCell - 0.5)) * 0.15;

    float n = 0.6 * noise3(2.1 * d) + 0.4 * noise3(5.3 * d + 3.0);
    float cloud = smoothstep(0.05, 0.9, n) * 0.035;
    float bandX = 3.2 * dot(d, normalize(vec3(0.25, 1.0, 0.35)));
    float band = exp(-bandX * bandX) * 0.03;
    vec3 gas = mix(vec3(0.16, 0.12, 0.45), vec3(0.08, 0.2, 0.5), smoothstep(-0.4, 0.6, n));
    gas = mix(gas, palette(0.35 + 0.2 * n) * 0.6, 0.5 * uSky.y);
    vec3 colour = gas * (cloud + band * (0.6 + 0.4 * n)) + vec3(0.8, 0.86, 1.0) * (0.55 * star + dust);
    fragColor = vec4(colour * uSky.x, 1.0);
}
