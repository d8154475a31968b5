// The reaction-diffusion grid as a wet surface: B sets height, colour and gloss; the light comes from
// the upper left, and the edges of the pattern glow brighter after a beat.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uField;  // r A, g B
layout(location = 0) uniform vec4 uDisplay;    // texel width, texel height, flash

void main() {
    float b = texture(uField, vUv).g;
    float gx = texture(uField, vUv + vec2(uDisplay.x, 0.0)).g - b;
    float gy = texture(uField, vUv + vec2(0.0, uDisplay.y)).g - b;
    vec3 normal = normalize(vec3(-6.0 * gx, -6.0 * gy, 1.0));
    float v = smoothstep(0.08, 0.32, b);
    vec3 base = mix(palette(0.85) * 0.025, palette(0.15 + 0.7 * smoothstep(0.15, 0.45, b)) * 0.9, v);
    vec3 light = normalize(vec3(-0.5, 0.6, 0.65));
    float diffuse = 0.55 + 0.45 * max(dot(normal, light), 0.0);
    vec3 reflected = reflect(-light, normal);
    float specular = pow(max(reflected.z, 0.0), 24.0) * 0.35 * v;
    vec3 edge = palette(0.5) * 4.0 * length(vec2(gx, gy)) * (0.15 + 0.9 * uDisplay.z);
    fragColor = vec4(base * diffuse + vec3(specular) + edge, 1.0);
}
