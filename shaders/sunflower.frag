in vec2 vQuad;
flat in vec3 vColor;
flat in float vPetal;
out vec4 fragColor;

void main() {
    vec2 q = vQuad;
    float v;
    if (vPetal > 0.5) {
        // A pointed ellipse: narrower towards both tips, with a bright midrib.
        float width = (1.0 - q.x * q.x) * (1.0 - 0.35 * q.x);
        float inside = 1.0 - smoothstep(width - 0.15, width, abs(q.y));
        v = inside * (0.6 + 0.4 * (1.0 - abs(q.y))) + 0.5 * exp(-60.0 * q.y * q.y) * inside;
    } else {
        float r = length(q);
        if (r > 1.0) discard;
        float light = clamp(0.6 + 0.5 * dot(normalize(vec3(q, sqrt(max(1.0 - r * r, 0.0)))), normalize(vec3(-0.5, 0.6, 0.7))), 0.0, 1.2);
        float rim = 1.0 - 0.5 * smoothstep(0.7, 1.0, r);
        float core = 0.6 * exp(-8.0 * r * r);
        v = (light * rim + core) * (1.0 - smoothstep(0.9, 1.0, r));
    }
    fragColor = vec4(vColor * v, 1.0);
}
