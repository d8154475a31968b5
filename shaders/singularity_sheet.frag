// Singularität gas sheet: lanes of two noise layers whose rotation restarts alternately, so the
// differential rotation never winds the pattern up; hot toward the inner edge, Doppler-beamed.
in float vRadius;
in float vAngle;
in float vSide;
in float vBeam;
layout(location = 0) out vec4 fragColor;

layout(location = 3) uniform vec4 uDisc;   // phase A, phase B, layer B share, density
layout(location = 5) uniform vec4 uDisc3;  // heat, luminosity, treble, time

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = dot(i, vec3(1.0, 57.0, 113.0));
    float a = mix(mix(hash11(n), hash11(n + 1.0), f.x), mix(hash11(n + 57.0), hash11(n + 58.0), f.x), f.y);
    float b = mix(mix(hash11(n + 113.0), hash11(n + 114.0), f.x), mix(hash11(n + 170.0), hash11(n + 171.0), f.x), f.y);
    return 2.0 * mix(a, b, f.z) - 1.0;
}

vec3 gasColor(float temp, float heat, float beam) {
    vec3 c = mix(vec3(0.09, 0.03, 0.3), vec3(0.1, 0.2, 1.0), smoothstep(0.0, 0.6, temp));
    c = mix(c, vec3(0.55, 0.82, 1.0), smoothstep(0.72, 1.0, temp) * (0.35 + 0.5 * heat));
    float k = clamp((beam - 1.0) * 1.6, -1.0, 1.0);
    c = mix(c, vec3(0.8, 0.9, 1.0), 0.55 * max(0.0, k));
    c = mix(c, vec3(0.42, 0.07, 0.2) * (0.6 + 0.6 * temp), 0.7 * max(0.0, -k));
    return c;
}

float gas(float orbit, float r) {
    float phi = vAngle - orbit * pow(2.0 / r, 1.5);
    vec3 q = vec3(1.3 * cos(phi), 1.3 * sin(phi), 7.0 * log(r));
    return 0.55 * noise3(q) + 0.3 * noise3(q * vec3(2.1, 2.1, 2.6) + vec3(0.0, 0.0, 0.05 * uDisc3.w)) +
           (0.15 + 0.15 * uDisc3.z) * noise3(q * vec3(4.3, 4.3, 5.5) + 11.0);
}

void main() {
    if (vSide < 0.01) discard;
    float r = max(vRadius, 1e-3);
    float t = clamp((r - 2.0) / 7.5, 0.0, 1.0);
    float n = mix(gas(uDisc.x, r), gas(uDisc.y, r), uDisc.z);
    float lanes = smoothstep(-0.35 - 0.35 * uDisc.w, 0.65, n);
    float emission = (0.08 + 0.55 * pow(1.0 - t, 2.2) + 0.9 * exp(-2.2 * (r - 2.0))) * lanes *
                     smoothstep(1.94, 2.16, r) * (1.0 - smoothstep(0.55, 1.0, t + 0.12 * n));
    vec3 colour = gasColor(1.0 - t, uDisc3.x, vBeam) * emission * pow(min(vBeam, 1.35), 2.6) * uDisc3.y *
                  (0.45 + 0.55 * uDisc.w) * vSide * 0.7;
    fragColor = vec4(colour, 1.0);
}
