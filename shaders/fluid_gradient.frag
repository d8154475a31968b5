// Projection: the pressure gradient taken off the velocity leaves it free of divergence.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uVelocity;
layout(binding = 4) uniform sampler2D uPressure;
layout(location = 0) uniform vec2 uTexel;

void main() {
    float left = texture(uPressure, vUv - vec2(uTexel.x, 0.0)).x;
    float right = texture(uPressure, vUv + vec2(uTexel.x, 0.0)).x;
    float bottom = texture(uPressure, vUv - vec2(0.0, uTexel.y)).x;
    float top = texture(uPressure, vUv + vec2(0.0, uTexel.y)).x;
    vec2 velocity = texture(uVelocity, vUv).xy - 0.5 * vec2(right - left, top - bottom);
    fragColor = vec4(velocity, 0.0, 1.0);
}
