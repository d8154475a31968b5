// Light tunnel lines: a soft profile across the line; with a cover shown, the cover wrapped around
// the tube by angle and depth takes the place of the hue.
in vec3 vColour;
in float vBright;
in float vSide;
in vec2 vCoverUv;
layout(location = 0) out vec4 fragColor;

layout(location = 1) uniform vec4 uTunnel;  // deformation, brightness, line width, cover share

void main() {
    vec3 col = vColour;
    float share = uTunnel.w * uCoverInfo.x;
    if (share > 0.001) col = mix(col, coverAt(coverFit(vCoverUv, 1.0), 0.0) * vBright * 1.3, share);
    fragColor = vec4(col * exp(-3.2 * vSide * vSide), 1.0);
}
