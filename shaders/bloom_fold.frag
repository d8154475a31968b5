// The last bloom up-pass, into level 0, also gathers the composite's terms that carry one weight over
// the whole frame and change slowly across it: the up-sampled bloom and the streak times the bloom
// strength and the mode fade (uScale), plus the drifting background. The blend scales level 0's own
// content by the same factor (GL_CONSTANT_COLOR), so the window-size composite reads
// background + (bloom + streak) x strength x fade with a single tap. With bloom off,
// bloom_fold_plain.frag puts the background alone there; bloom_fold_double.frag is this pass where
// level 0 is exactly twice level 1.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;       // bloom level 1
layout(binding = 5) uniform sampler2D uStreak;       // bloom_streak.frag
layout(binding = 10) uniform sampler2D uBackground;  // background.frag
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uScale;
layout(location = 2) uniform float uBeatFx;

void main() {
    fragColor = bloomFold(bloomUpSample(uSource, vUv, uTexel), uStreak, uBackground, vUv, uScale, uBeatFx);
}
