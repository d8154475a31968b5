// composite.frag with beat effects off and without a cover backdrop.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(binding = 4) uniform sampler2D uFolded;
layout(location = 1) uniform float uFade;
layout(location = 3) uniform float uBrightness;

void main() {
    vec3 scene = texture(uSource, vUv).rgb * uFade;
    fragColor = compositeEnd(texture(uFolded, vUv).rgb + scene, vUv, uBrightness);
}
