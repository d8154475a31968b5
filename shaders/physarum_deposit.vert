// One agent as a one-pixel point at its place in the trail, carrying the scent of its species.
layout(location = 0) in vec4 aPos;  // place in texels, heading, species

layout(location = 0) uniform vec2 uInvSize;  // 1 / trail size
layout(location = 1) uniform float uAmount;  // scent per agent

flat out vec2 vScent;

void main() {
    gl_Position = vec4(aPos.xy * uInvSize * 2.0 - 1.0, 0.0, 1.0);
    vScent = aPos.w < 0.5 ? vec2(uAmount, 0.0) : vec2(0.0, uAmount);
}
