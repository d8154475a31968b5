// Bloom up-sampling (dual Kawase, bloomUpSample), added onto the larger level by blending;
// bloom_up_double.frag where that level is exactly twice its source.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 0) uniform vec2 uTexel;

void main() {
    fragColor = vec4(bloomUpSample(uSource, vUv, uTexel), 1.0);
}
