// bloom_up.frag where the larger level is exactly twice its source: four taps
// (bloomUpSampleDouble).
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 0) uniform vec2 uTexel;

void main() {
    fragColor = vec4(bloomUpSampleDouble(uSource, vUv, uTexel), 1.0);
}
