// Bloom down-sampling (dual Kawase): centre x 4 plus four diagonal samples half a source texel away;
// the first level keeps only what is brighter than the threshold, with a soft knee. Used where the
// level is not exactly half its source (bloom_half.frag does those).
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uThreshold;
layout(location = 2) uniform float uScale;  // what the source's texels are multiplied by (the afterglow's)

void main() {
    vec2 h = 0.5 * uTexel;
    vec3 sum = 4.0 * texture(uSource, vUv).rgb;
    sum += texture(uSource, vUv + vec2(-h.x, -h.y)).rgb;
    sum += texture(uSource, vUv + vec2(h.x, -h.y)).rgb;
    sum += texture(uSource, vUv + vec2(-h.x, h.y)).rgb;
    sum += texture(uSource, vUv + vec2(h.x, h.y)).rgb;
    fragColor = vec4(bloomThreshold(sum * (0.125 * uScale), uThreshold), 1.0);
}
