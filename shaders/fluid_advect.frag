// Semi-Lagrangian advection: the value that the flow brings here, thinned by the dissipation.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uVelocity;  // simulation texels per second
layout(binding = 4) uniform sampler2D uSource;
layout(location = 0) uniform vec2 uTexel;         // of the velocity field
layout(location = 1) uniform float uDt;
layout(location = 2) uniform float uDissipation;

void main() {
    vec2 from = vUv - uDt * texture(uVelocity, vUv).xy * uTexel;
    fragColor = texture(uSource, from) / (1.0 + uDissipation * uDt);
}
