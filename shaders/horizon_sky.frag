// Horizon sky: a synthwave dusk with a slotted sun, a glowing horizon and twinkling stars.
in vec2 vUv;
out vec4 fragColor;

void main() {
    vec2 p = viewInverse2D((gl_FragCoord.xy - 0.5 * uResolution.xy) / uResolution.y);
    p.y += 0.5 * uView.y;
    float t = uTime.x;
    float beat = uTime.z;
    float bass = uEnergy.x;
    vec3 glow = mix(uColorB.rgb, uColorC.rgb, 0.6);
    float height = p.y - 0.1;
    vec3 col;
    if (height < 0.0) {
        col = glow * 0.05;
    } else {
        col = mix(glow * 0.32, vec3(0.008, 0.004, 0.025), smoothstep(0.0, 0.42, height)) + glow * 0.25 * exp(-18.0 * height);
        vec2 cell = floor(p * 320.0);
        float h = hash21(cell);
        if (h > 0.9965) {
            col += vec3(0.8) * smoothstep(0.05, 0.25, height) * (0.5 + 0.5 * sin(2.0 * t + 40.0 * h));
        }
        vec2 centre = vec2(0.0, 0.25);
        float radius = 0.17 + 0.014 * bass + 0.01 * beat;
        float d = length(p - centre);
        float sy = (p.y - centre.y) / radius;
        vec3 sun = mix(uColorB.rgb, 1.2 * uColorC.rgb + 0.15, smoothstep(-0.9, 0.9, sy)) * (1.6 + 0.8 * beat);
        float gap = 0.55 * clamp((0.25 - sy) / 1.25, 0.0, 1.0);
        float disc = 1.0 - smoothstep(radius - 0.002, radius, d);
        col = mix(col, sun, disc * step(gap, fract(7.0 * sy + 0.35 * t)));
        col += sun * 0.35 * exp(-9.0 * max(d - radius, 0.0)) * (0.8 + 0.4 * bass) * (1.0 - disc);
    }
    fragColor = vec4(col, 1.0);
}
