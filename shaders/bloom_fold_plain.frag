// Bloom level 0 with bloom off: the drifting background alone, stored as the bloom passes store it
// (at the place the composite reads it), so the composite reads it the same way.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 10) uniform sampler2D uBackground;  // background.frag
layout(location = 2) uniform float uBeatFx;

void main() {
    fragColor = vec4(texture(uBackground, compositeUnkickedUv(vUv, uBeatFx)).rgb, 1.0);
}
