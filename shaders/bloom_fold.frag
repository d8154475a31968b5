// The bloom up-pass into level 1 also gathers the composite's terms that carry one weight over the
// whole frame and change slowly across it: the up-sampled bloom and the streak times the bloom
// strength and the mode fade (uScale), plus the drifting background. The blend scales level 1's own
// content by the same factor (GL_CONSTANT_COLOR), and the pass into level 0 does the same with its
// own, so the window-size composite reads background + (bloom + streak) x strength x fade there with
// a single tap. With bloom off, bloom_fold_plain.frag puts the background alone into level 0;
// bloom_fold_double.frag is this pass where level 1 is exactly twice level 2.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;       // bloom level 2
layout(binding = 5) uniform sampler2D uStreak;       // bloom_streak.frag
layout(binding = 10) uniform sampler2D uBackground;  // background.frag
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uScale;
layout(location = 2) uniform float uBeatFx;

void main() {
    fragColor = bloomFold(bloomUpSample(uSource, vUv, uTexel), uStreak, uBackground, vUv, uScale, uBeatFx);
}
