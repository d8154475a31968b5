// Cover-Kaleidoskop: the cover (or palette noise without one) folded into mirrored segments and
// logarithmic rings that drift inwards.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

// x cover present, y mirror count, z previous count, w cross-fade 0..1
layout(location = 0) uniform vec4 uKaleido;

vec3 source(vec2 uv) {
    vec2 m = abs(fract(uv * 0.5) * 2.0 - 1.0);  // mirrored repeat without hard edges
    if (uKaleido.x > 0.5) return coverAt(coverFit(m, 1.0), 0.0);
    float n = valueNoise(m * 5.0 + 0.05 * uTime.x);
    return palette(n) * (0.35 + 0.65 * valueNoise(m * 11.0 + 3.0));
}

// The picture for one mirror count; edge returns how close the pixel lies to a mirror line.
vec3 fold(vec2 p, float count, out float edge) {
    float r = length(p) + 1e-5;
    float seg = TAU / max(count, 1.0);
    float a = atan(p.y, p.x) + 0.25 * uExtra.w + 0.03 * uTime.x;
    float local = mod(a, seg);
    local = abs(local - 0.5 * seg);
    edge = min(local, 0.5 * seg - local) * r;
    float rings = 0.9 * log(r) - 0.08 * uTime.y;
    float zoom = 0.75 - 0.18 * uEnergy.x - 0.06 * uTime.z;
    vec2 uv = vec2(local / (0.5 * seg), fract(rings)) * zoom + vec2(0.05 * sin(0.03 * uTime.x), 0.04 * uTime.x * 0.1);
    float seam = smoothstep(0.0, 0.06, fract(rings)) * smoothstep(1.0, 0.94, fract(rings));
    return source(uv + 0.37 * floor(rings)) * (0.55 + 0.45 * seam);
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w);
    float r = length(p);
    float edgeNow, edgeBefore;
    vec3 now = fold(p, uKaleido.y, edgeNow);
    vec3 before = fold(p, uKaleido.z, edgeBefore);
    float blend = smoothstep(0.0, 1.0, uKaleido.w);
    vec3 col = mix(before, now, blend);
    float edge = mix(edgeBefore, edgeNow, blend);
    col += palette(0.5) * (0.12 + 0.4 * uTime.z) * exp(-edge / 0.004);
    col *= 0.7 + 0.35 * uTime.w + 0.25 * uTime.z;
    col *= 1.0 - 0.6 * smoothstep(0.3, 0.95, r);
    col += palette(0.9) * 0.3 * exp(-r * r / 0.002);
    fragColor = vec4(dither(col * 0.85), 1.0);
}
