// bloom_fold.frag where level 1 is exactly twice level 2: the up-sampling in four taps
// (bloomUpSampleDouble).
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;       // bloom level 2
layout(binding = 5) uniform sampler2D uStreak;       // bloom_streak.frag
layout(binding = 10) uniform sampler2D uBackground;  // background.frag
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uScale;
layout(location = 2) uniform float uBeatFx;

void main() {
    fragColor = bloomFold(bloomUpSampleDouble(uSource, vUv, uTexel), uStreak, uBackground, vUv, uScale, uBeatFx);
}
