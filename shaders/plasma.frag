// Plasma: flowing colour zones of summed sine fields with domain warping and contour lines.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

float field(vec2 p, float T) {
    vec2 centre = vec2(0.6 * sin(0.37 * T), 0.45 * cos(0.29 * T));
    float v = sin(3.1 * p.x + T);
    v += sin(2.7 * p.y - 0.8 * T);
    v += sin(2.2 * (p.x + p.y) + 1.3 * T);
    v += sin(5.0 * length(p - centre) - 1.1 * T);
    return 0.25 * v;
}

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) * uResolution.w);
    float bass = uEnergy.x, mid = uEnergy.y, treble = uEnergy.z, beat = uTime.z, level = uTime.w;
    float T = 0.5 * uTime.x + 0.15 * uTime.y;
    vec2 q = p * (1.6 - 0.25 * bass);
    float warp = 0.6 + 0.6 * mid;
    vec2 offset = vec2(field(q + vec2(1.7, 9.2), T), field(q + vec2(8.3, 2.8), T));
    float v = field(q + warp * offset, T);

    vec3 col = palette(fract(0.6 * v + 0.5 + 0.02 * uTime.x)) * mix(0.05, 0.27, 0.5 + 0.5 * v);
    float contour = pow(max(0.5 + 0.5 * sin(18.0 * v), 0.0), 6.0 + 30.0 * treble);
    col += palette(0.85) * contour * (0.12 + 0.7 * treble);
    float radius = (1.0 - beat) * 1.6;
    col += palette(0.6) * beat * exp(-pow((length(p) - radius) / 0.03, 2.0));
    col *= 0.6 + 0.5 * level;
    fragColor = vec4(dither(col), 1.0);
}
