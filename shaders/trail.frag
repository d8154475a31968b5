// Afterglow: the brighter of the new picture and the faded old one, per channel, so still parts do
// not brighten and moving parts leave a fading trace. The afterglow target keeps that picture divided
// by the product of the decays so far (uScale is its inverse), so the old picture fades without being
// read: max(new, decay x old) is that product times max(new x uScale, stored), and drawn with max
// blending the stored texels only take the larger value. Scene and target have the same size, so each
// pixel reads its own texel.
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uScene;
layout(location = 0) uniform float uScale;

void main() {
    vec3 now = texelFetch(uScene, ivec2(gl_FragCoord.xy), 0).rgb * uScale;
    // A channel that is not a number adds nothing, so the stored one stays; a bright pixel divided by a
    // small product is kept within the half floats' range.
    now = min(mix(now, vec3(0.0), isnan(now)), vec3(65504.0));
    fragColor = vec4(now, 1.0);
}
