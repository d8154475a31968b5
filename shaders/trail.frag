// Afterglow: the brighter of the new picture and the faded old one, per channel, so still parts do
// not brighten and moving parts leave a fading trace.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uScene;
layout(binding = 4) uniform sampler2D uBefore;
layout(location = 0) uniform float uDecay;

void main() {
    vec3 now = texture(uScene, vUv).rgb;
    vec3 before = texture(uBefore, vUv).rgb * uDecay;
    fragColor = vec4(max(now, before), 1.0);
}
