// Afterglow: the brighter of the new picture and the faded old one, per channel, so still parts do
// not brighten and moving parts leave a fading trace. Scene, old and new afterglow have the same size,
// so each pixel reads its own texel: a filtered read at the texel centre would be the same value in
// exact arithmetic, but the driver's fixed-point weights let a little of a bright neighbour in, which
// the max() then keeps frame after frame.
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uScene;
layout(binding = 4) uniform sampler2D uBefore;
layout(location = 0) uniform float uDecay;

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec3 now = texelFetch(uScene, texel, 0).rgb;
    vec3 before = texelFetch(uBefore, texel, 0).rgb * uDecay;
    fragColor = vec4(max(now, before), 1.0);
}
