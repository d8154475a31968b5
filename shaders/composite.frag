// Final picture: beat kick and colour fringes, bloom with an anamorphic streak, a drifting
// background, the blurred cover behind dark parts, the mode fade, the drop flash, a soft tone map,
// vignette, grain and brightness. Drawn at window size; below full resolution it is drawn at the
// scene's size without grain, brightness and dither, which composite_finish.frag adds at window size.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uSource;
layout(binding = 4) uniform sampler2D uBloom;
layout(binding = 5) uniform sampler2D uStreak;
layout(binding = 10) uniform sampler2D uBackground;  // background.frag, at an eighth of the size
layout(binding = 12) uniform sampler2D uBackdrop;    // backdrop.frag, at a quarter of the size
layout(location = 0) uniform float uBloomStrength;
layout(location = 1) uniform float uFade;
layout(location = 2) uniform float uBeatFx;
layout(location = 3) uniform float uBrightness;
layout(location = 4) uniform float uFinish;  // 1: this is the window-size pass

float luma(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

void main() {
    float beat = uTime.z;
    float flash = uFx.x;
    float aspect = uResolution.x * uResolution.w;
    vec2 p = vUv - 0.5;
    p.x *= aspect;
    float r = length(p);

    float kick = uBeatFx * (0.012 * beat * beat + 0.05 * flash * flash);
    vec2 uv = 0.5 + (vUv - 0.5) * (1.0 - kick);
    vec2 off = (uv - 0.5) * uBeatFx * (0.0012 + 0.0045 * beat + 0.012 * flash);
    vec3 scene = vec3(texture(uSource, uv - off).r, texture(uSource, uv).g, texture(uSource, uv + off).b);

    vec3 bloom = texture(uBloom, uv).rgb * uBloomStrength;
    bloom += texture(uStreak, uv).rgb * uBloomStrength;  // blurred and tinted by bloom_streak.frag

    vec3 background = texture(uBackground, vUv).rgb;  // with the drop flash's glow

    // The blurred cover (black without one), only where the scene is dark.
    vec3 backdrop = texture(uBackdrop, vUv).rgb * (1.0 - smoothstep(0.03, 0.45, luma(scene * uFade)));

    vec3 col = background + backdrop + (scene + bloom) * uFade;

    const float k = 0.75;
    float m = max(col.r, max(col.g, col.b));
    if (m > k) col *= (k + (1.0 - k) * (1.0 - exp(-(m - k) / (1.0 - k)))) / m;

    col *= 1.0 - 0.55 * smoothstep(0.35, 1.05, r);
    fragColor = uFinish > 0.5 ? finishPicture(col, uBrightness) : vec4(col, 1.0);
}
