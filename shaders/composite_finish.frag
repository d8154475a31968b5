// The window-size end of a composite drawn at the scene's smaller size: the picture scaled up by
// linear filtering, then grain, brightness and dither at the window's own pixels.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uPicture;
layout(location = 0) uniform float uBrightness;

void main() {
    fragColor = finishPicture(texture(uPicture, vUv).rgb, uBrightness);
}
