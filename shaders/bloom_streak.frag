// Anamorphic streak: the quarter-size bloom level blurred horizontally once per frame at its own
// small size, so the full-size composite reads it with a single tap. 13 samples 0.014 apart weighted
// exp(-0.08 i^2), tinted here (the tint is the same for the whole frame); the composite scales it by
// the bloom strength.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;

const float kWeights[7] = float[7](1.0, 0.923116346, 0.726149037, 0.486752256, 0.278037300, 0.135335283, 0.056134763);

void main() {
    vec3 sum = texture(uSource, vUv).rgb;
    for (int i = 1; i <= 6; ++i) {
        vec2 offset = vec2(0.014 * float(i), 0.0);
        sum += (texture(uSource, vUv - offset).rgb + texture(uSource, vUv + offset).rgb) * kWeights[i];
    }
    fragColor = vec4(sum * mix(vec3(1.0), palette(0.35), 0.5) * 0.05, 1.0);
}
