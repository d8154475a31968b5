// The blurred cover behind the picture, drawn at a quarter of the picture's size once per frame: it
// comes from the cover's fourth mip level and so changes slowly across the screen, and the composite
// reads it with one filtered tap instead of five cover samples at every pixel. The composite shows it
// only where the scene is dark.
in vec2 vUv;
out vec4 fragColor;

void main() {
    float aspect = uResolution.x * uResolution.w;
    vec2 p = vUv - 0.5;
    p.x *= aspect;
    float r = length(p);
    vec2 cuv = coverFit(0.5 + (vUv - 0.5) / (1.0 + 0.035 * uEnergy.x + 0.02 * uTime.z), aspect);
    vec3 cover = coverSoft(cuv, 4.0);
    cover = mix(cover, vec3(dot(cover, vec3(0.2126, 0.7152, 0.0722))), 0.15);
    float vignette = 1.0 - 0.6 * smoothstep(0.2, 0.85, r);
    fragColor = vec4(cover * uCoverInfo.x * uCoverInfo.z * vignette, 1.0);
}
