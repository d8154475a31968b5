// Copies texels of the picture on unit 3 and adds a uniform addressed by its declared location.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(binding = 3) uniform sampler2D uPicture;
layout(location = 2) uniform vec4 uTint;
layout(location = 5) uniform float uUnused;

void main() {
    fragColor = texelFetch(uPicture, ivec2(gl_FragCoord.xy), 0) + uTint;
}
