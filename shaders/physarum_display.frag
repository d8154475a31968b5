// The two networks in two palette colours, white where they cross, with a glowing core that pulses
// with beats and drops.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uTrail;
layout(location = 0) uniform vec4 uDisplay;  // scale, pulse

void main() {
    vec2 tone = 1.0 - exp(-texture(uTrail, vUv).rg * uDisplay.x);
    float pulse = uDisplay.y;
    vec3 first = mix(palette(0.1), vec3(1.0), 0.15);
    vec3 second = mix(palette(0.7), vec3(1.0), 0.15);
    vec3 core = mix(palette(0.4), vec3(1.0), 0.5);
    vec3 colour = first * tone.x * 1.1 + second * tone.y * 1.1 + vec3(tone.x * tone.y * 0.5)
                + core * pow(max(tone.x, tone.y), 5.0) * (0.4 + pulse);
    fragColor = vec4(colour * (0.75 + 0.6 * pulse), 1.0);
}
