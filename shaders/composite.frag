// Final picture: beat kick and colour fringes, the folded bloom, streak and background
// (bloom_fold.frag), the blurred cover behind dark parts, the mode fade, a soft tone map, vignette,
// grain, brightness and dither. Drawn at the scene's size: below full resolution the finished picture
// is then scaled up to the window by a linear blit. The other
// composite_*.frag files are this picture with less to do: without the cover backdrop, and without
// the kick and fringes (beat effects off), so no pixel pays for a term the frame does not have.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(binding = 4) uniform sampler2D uFolded;     // bloom level 0: background + (bloom + streak) x strength x fade
layout(binding = 12) uniform sampler2D uBackdrop;  // backdrop.frag, at a quarter of the size
layout(location = 1) uniform float uFade;  // the mode fade times what the source texels are multiplied by
layout(location = 2) uniform float uBeatFx;
layout(location = 3) uniform float uBrightness;

void main() {
    vec2 uv = compositeKickedUv(vUv, uBeatFx);
    vec3 scene = compositeFringedScene(uSource, uv, uBeatFx) * uFade;
    vec3 col = texture(uFolded, uv).rgb + compositeBackdrop(uBackdrop, vUv, scene) + scene;
    fragColor = compositeEnd(col, vUv, uBrightness);
}
