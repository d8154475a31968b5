// Light bloom petal skin: gold at the base, rose in the blade, violet at the tip, lit through from
// the heart, with rim and grazing light, midrib and veins and a treble sparkle; soft alpha so many
// layers deepen the colour instead of burning white.
in vec2 vPetal;
in float vRing;
in float vLit;
in float vIndex;
in vec3 vNormal;
in vec3 vToEye;
layout(location = 0) out vec4 fragColor;

layout(location = 1) uniform vec4 uEye;     // eye position, time
layout(location = 3) uniform vec4 uGlowFx;  // heart glow, flash, sparkle, hue drift
layout(location = 4) uniform vec4 uFlower;  // rotation, palette share, size, brightness

void main() {
    // Interpolation may step a hair outside the petal at triangle edges; pow of a negative is NaN.
    float s = clamp(vPetal.x, 0.0, 1.0);
    float q = clamp(vPetal.y, -1.0, 1.0);
    vec3 colour = mix(vec3(1.0, 0.74, 0.3), vec3(1.0, 0.42, 0.6), smoothstep(0.0, 0.45, s));
    colour = mix(colour, vec3(0.62, 0.35, 1.0), smoothstep(0.55, 1.0, s));
    colour = mix(colour, palette(fract(0.5 * uGlowFx.w + 0.3 * s + 0.4 * vRing)), uFlower.y);

    vec3 n = normalize(vNormal);
    vec3 v = normalize(vToEye);
    float facing = abs(dot(n, v));
    float through = uGlowFx.x * exp(-2.2 * s) * 1.2;
    float rim = pow(abs(q), 6.0) * 0.6 + pow(s, 8.0) * 0.3;
    float grazing = pow(max(1.0 - facing, 0.0), 2.0) * 0.45;
    float midrib = exp(-q * q * 300.0) * 0.35;
    float veins = pow(max(0.5 + 0.5 * cos(q * 28.0 + s * 3.0), 0.0), 12.0) * 0.12 * (1.0 - s);
    float light = 0.25 + through + rim + grazing + midrib + veins;

    vec2 sparkCell = floor(vPetal * vec2(60.0, 30.0));
    float sparkle = uGlowFx.z * step(0.985, hash21(sparkCell + vIndex * 7.0 + floor(uEye.w * 8.0))) * smoothstep(0.6, 1.0, abs(q)) * 4.0;
    vec3 col = colour * light * (1.0 + 1.2 * uGlowFx.y) + colour * vLit * 1.5 + vec3(1.0, 0.92, 0.8) * sparkle;

    float edge = smoothstep(1.0, 0.75, abs(q)) * smoothstep(1.0, 0.9, s);
    float alpha = clamp((0.42 + 0.18 * light) * edge, 0.0, 1.0);
    fragColor = vec4(col * uFlower.w, alpha);
}
