// The last bloom up-pass, into level 0, also gathers the composite's terms that carry one weight over
// the whole frame and change slowly across it: the up-sampled bloom and the streak times the bloom
// strength and the mode fade (uScale), plus the drifting background. The blend scales level 0's own
// content by the same factor (GL_CONSTANT_COLOR), so the window-size composite reads
// background + (bloom + streak) x strength x fade with a single tap. With bloom off,
// bloom_fold_plain.frag puts the background alone there.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;       // bloom level 1
layout(binding = 5) uniform sampler2D uStreak;       // bloom_streak.frag
layout(binding = 10) uniform sampler2D uBackground;  // background.frag
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uScale;
layout(location = 2) uniform float uBeatFx;

void main() {
    // The composite reads this level at the kicked place; the background belongs to the pixel's own.
    vec2 unkicked = compositeUnkickedUv(vUv, uBeatFx);
    vec3 glow = bloomUpSample(uSource, vUv, uTexel) + texture(uStreak, vUv).rgb;
    fragColor = vec4(glow * uScale + texture(uBackground, unkicked).rgb, 1.0);
}
