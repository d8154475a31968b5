// Sharp points are Gaussian, out-of-focus points flat discs with a brighter rim (added).
in vec2 vLocal;
flat in vec3 vColor;
flat in float vLength;
flat in float vSize;
flat in float vBokeh;
out vec4 fragColor;

void main() {
    vec2 nearest = vec2(clamp(vLocal.x, 0.0, vLength), 0.0);
    float r = length(vLocal - nearest) / vSize;
    if (r > 1.0) discard;
    float disc = smoothstep(1.0, 0.85, r) * (0.75 + 0.35 * smoothstep(0.5, 0.95, r));
    fragColor = vec4(vColor * mix(exp(-4.0 * r * r), 0.6 * disc, vBokeh), 1.0);
}
