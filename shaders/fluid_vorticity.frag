// Vorticity confinement: pushes the flow along the curl's gradient so small eddies survive the
// numerical damping.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uVelocity;
layout(binding = 4) uniform sampler2D uCurl;
layout(location = 0) uniform vec2 uTexel;
layout(location = 1) uniform float uStrength;
layout(location = 2) uniform float uDt;

void main() {
    float left = texture(uCurl, vUv - vec2(uTexel.x, 0.0)).x;
    float right = texture(uCurl, vUv + vec2(uTexel.x, 0.0)).x;
    float bottom = texture(uCurl, vUv - vec2(0.0, uTexel.y)).x;
    float top = texture(uCurl, vUv + vec2(0.0, uTexel.y)).x;
    float centre = texture(uCurl, vUv).x;
    vec2 force = 0.5 * vec2(abs(top) - abs(bottom), abs(left) - abs(right));
    force /= length(force) + 1e-4;
    force *= uStrength * centre;
    vec2 velocity = texture(uVelocity, vUv).xy + force * uDt;
    fragColor = vec4(clamp(velocity, -1000.0, 1000.0), 0.0, 1.0);
}
