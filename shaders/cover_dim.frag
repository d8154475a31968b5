// Darkens the picture under the cover transition: drawn with blending (zero, one minus source
// alpha), it multiplies the picture by 1 - uDim. The afterglow's rescaling draws it too, with the
// blend's constant colour as the factor, where its output does not count.
layout(location = 0) uniform float uDim;
out vec4 fragColor;

void main() {
    fragColor = vec4(0.0, 0.0, 0.0, uDim);
}
