// Curl of the velocity field from the four neighbours.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uVelocity;
layout(location = 0) uniform vec2 uTexel;

void main() {
    float left = texture(uVelocity, vUv - vec2(uTexel.x, 0.0)).y;
    float right = texture(uVelocity, vUv + vec2(uTexel.x, 0.0)).y;
    float bottom = texture(uVelocity, vUv - vec2(0.0, uTexel.y)).x;
    float top = texture(uVelocity, vUv + vec2(0.0, uTexel.y)).x;
    fragColor = vec4(0.5 * (right - left - top + bottom), 0.0, 0.0, 1.0);
}
