// One Jacobi iteration of the pressure equation.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uPressure;
layout(binding = 4) uniform sampler2D uDivergence;
layout(location = 0) uniform vec2 uTexel;

void main() {
    float left = texture(uPressure, vUv - vec2(uTexel.x, 0.0)).x;
    float right = texture(uPressure, vUv + vec2(uTexel.x, 0.0)).x;
    float bottom = texture(uPressure, vUv - vec2(0.0, uTexel.y)).x;
    float top = texture(uPressure, vUv + vec2(0.0, uTexel.y)).x;
    float divergence = texture(uDivergence, vUv).x;
    fragColor = vec4((left + right + bottom + top - divergence) * 0.25, 0.0, 0.0, 1.0);
}
