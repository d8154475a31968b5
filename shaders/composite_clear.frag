// composite.frag without a cover backdrop.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(binding = 4) uniform sampler2D uFolded;
layout(location = 1) uniform float uFade;
layout(location = 2) uniform float uBeatFx;
layout(location = 3) uniform float uBrightness;

void main() {
    vec2 uv = compositeKickedUv(vUv, uBeatFx);
    vec3 scene = compositeFringedScene(uSource, uv, uBeatFx) * uFade;
    vec3 col = texture(uFolded, uv).rgb + scene;
    fragColor = compositeEnd(col, vUv, uBrightness);
}
