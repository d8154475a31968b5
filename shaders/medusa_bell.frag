// Medusa bell: additive glass seen from both sides; fresnel edge, eight canals, the rim and four-leaf
// gonads in a warmer hue. Every term stays small because overlaps add up.
in vec2 vGrid;
in vec3 vWorld;
flat in int vAnimal;
layout(location = 0) out vec4 fragColor;

layout(location = 1) uniform vec4 uEye;        // eye, scene time
layout(location = 2) uniform vec4 uBellFx;     // flash, brightness, palette share
layout(location = 27) uniform vec4 uBellC[8];  // contraction, glow, seed, 0

const vec3 kHues[6] = vec3[6](vec3(0.25, 0.85, 1.0), vec3(1.0, 0.32, 0.78), vec3(0.55, 0.42, 1.0),
                              vec3(1.0, 0.62, 0.28), vec3(0.35, 1.0, 0.72), vec3(0.72, 0.9, 1.0));

void main() {
    float u = vGrid.x;
    float v = vGrid.y;
    vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
    vec3 view = normalize(uEye.xyz - vWorld);
    float fresnel = pow(1.0 - abs(dot(n, view)), 2.2);
    float canals = pow(abs(cos(4.0 * v)), 50.0) * smoothstep(0.18, 0.95, u);
    float rim = smoothstep(0.86, 1.0, u);
    float gonads = (1.0 - smoothstep(0.22, 0.42, u / (0.5 + 0.5 * abs(cos(2.0 * v))))) * smoothstep(0.04, 0.12, u);
    vec3 hue = mix(kHues[vAnimal % 6], palette(float(vAnimal) / 8.0), uBellFx.z);
    vec3 warm = mix(hue, vec3(1.0, 0.85, 0.75), 0.35);
    float glow = uBellC[vAnimal].y;
    vec3 colour = hue * (0.012 + 0.42 * fresnel + 0.22 * canals + 0.32 * rim) + warm * gonads * (0.12 + 0.42 * glow) +
                  vec3(1.0) * pow(fresnel, 6.0) * 0.06;
    fragColor = vec4(colour * (1.0 + 1.2 * uBellFx.x) * uBellFx.y, 1.0);
}
