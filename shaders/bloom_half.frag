// Bloom down-sampling where the level is exactly half its source: the pixel's centre lies on the
// corner of four source texels, where one bilinear tap is their mean, which is what the five taps
// of bloom_down.frag add up to there (the diagonal taps fall on those four texels' centres).
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 1) uniform float uThreshold;

void main() {
    fragColor = vec4(bloomThreshold(texture(uSource, vUv).rgb, uThreshold), 1.0);
}
