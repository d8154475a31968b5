// Bloom down-sampling where the level is exactly half its source: the pixel's centre lies on the
// corner of four source texels, where one bilinear tap is their mean, which is what the five taps
// of bloom_down.frag add up to there (the diagonal taps fall on those four texels' centres).
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 1) uniform float uThreshold;
layout(location = 2) uniform float uScale;  // what the source's texels are multiplied by (the afterglow's)

void main() {
    fragColor = vec4(bloomThreshold(texture(uSource, vUv).rgb * uScale, uThreshold), 1.0);
}
