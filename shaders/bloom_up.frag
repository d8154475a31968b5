// Bloom up-sampling (dual Kawase): four axis samples one source texel away (weight 1) and four
// diagonal ones half a texel away (weight 2), added onto the larger level by blending.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 0) uniform vec2 uTexel;

void main() {
    vec2 t = uTexel;
    vec2 h = 0.5 * uTexel;
    vec3 sum = texture(uSource, vUv + vec2(-t.x, 0.0)).rgb;
    sum += texture(uSource, vUv + vec2(t.x, 0.0)).rgb;
    sum += texture(uSource, vUv + vec2(0.0, -t.y)).rgb;
    sum += texture(uSource, vUv + vec2(0.0, t.y)).rgb;
    sum += 2.0 * texture(uSource, vUv + vec2(-h.x, -h.y)).rgb;
    sum += 2.0 * texture(uSource, vUv + vec2(h.x, -h.y)).rgb;
    sum += 2.0 * texture(uSource, vUv + vec2(-h.x, h.y)).rgb;
    sum += 2.0 * texture(uSource, vUv + vec2(h.x, h.y)).rgb;
    fragColor = vec4(sum / 12.0, 1.0);
}
