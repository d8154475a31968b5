// The dye, softly limited and lit as a relief from its brightness, under the mouse view.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uDye;
layout(location = 0) uniform vec2 uTexel;  // of the dye field

float luminance(vec2 uv) {
    return dot(texture(uDye, uv).rgb, vec3(0.299, 0.587, 0.114));
}

void main() {
    vec2 scale = vec2(uResolution.x * uResolution.w, 1.0);
    vec2 uv = viewInverse2D((vUv - 0.5) * scale) / scale + 0.5;
    vec3 colour = texture(uDye, uv).rgb;
    colour /= 1.0 + 0.5 * max(colour.r, max(colour.g, colour.b));
    float l = luminance(uv - vec2(uTexel.x, 0.0));
    float r = luminance(uv + vec2(uTexel.x, 0.0));
    float b = luminance(uv - vec2(0.0, uTexel.y));
    float t = luminance(uv + vec2(0.0, uTexel.y));
    vec3 normal = normalize(vec3(l - r, b - t, 0.15));
    float light = 0.75 + 0.35 * dot(normal, normalize(vec3(-0.5, 0.6, 0.6)));
    fragColor = vec4(max(colour * light, 0.0), 1.0);
}
