// Bloom down-sampling (dual Kawase): centre x 4 plus four diagonal samples half a source texel away;
// the first level keeps only what is brighter than the threshold, with a soft knee.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uThreshold;

void main() {
    vec2 h = 0.5 * uTexel;
    vec3 sum = 4.0 * texture(uSource, vUv).rgb;
    sum += texture(uSource, vUv + vec2(-h.x, -h.y)).rgb;
    sum += texture(uSource, vUv + vec2(h.x, -h.y)).rgb;
    sum += texture(uSource, vUv + vec2(-h.x, h.y)).rgb;
    sum += texture(uSource, vUv + vec2(h.x, h.y)).rgb;
    vec3 colour = sum * 0.125;
    if (uThreshold > 0.0) {
        float b = max(colour.r, max(colour.g, colour.b));
        float knee = 0.5 * uThreshold;
        float s = clamp(b - uThreshold + knee, 0.0, 2.0 * knee);
        s = s * s / (4.0 * knee + 0.0001);
        colour *= max(s, b - uThreshold) / max(b, 0.0001);
    }
    fragColor = vec4(colour, 1.0);
}
