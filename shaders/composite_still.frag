// composite.frag with beat effects off: no kick and no fringes, so the scene is read once.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(binding = 4) uniform sampler2D uFolded;
layout(binding = 12) uniform sampler2D uBackdrop;
layout(location = 1) uniform float uFade;
layout(location = 3) uniform float uBrightness;

void main() {
    vec3 scene = texture(uSource, vUv).rgb * uFade;
    vec3 col = texture(uFolded, vUv).rgb + compositeBackdrop(uBackdrop, vUv, scene) + scene;
    fragColor = compositeEnd(col, vUv, uBrightness);
}
