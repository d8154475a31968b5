// The scent spreads (a share of the 3 x 3 mean) and evaporates.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uTrail;
layout(location = 0) uniform vec4 uDiffuse;  // texel width, texel height, decay, spread share

void main() {
    vec2 centre = texture(uTrail, vUv).rg;
    vec2 sum = vec2(0.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) sum += texture(uTrail, vUv + vec2(x, y) * uDiffuse.xy).rg;
    }
    fragColor = vec4(mix(centre, sum / 9.0, uDiffuse.w) * uDiffuse.z, 0.0, 1.0);
}
