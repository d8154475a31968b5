// Light bloom points: seeds (mode 0) on a golden-angle disc in the heart, and pollen (mode 1) with
// no state: half rises slowly around the flower, half is sprayed out by the last burst. Every point
// is a screen-aligned quad whose size falls with depth.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;    // eye position, pixel scale (height / 900)
layout(location = 2) uniform vec4 uFwd;    // viewing direction, mode (0 seeds, 1 pollen)
layout(location = 3) uniform vec4 uPts;    // opening, bass, glow, size
layout(location = 5) uniform vec4 uBurst;  // seconds since the burst, time, rotation, 1

out vec3 vColour;
out vec2 vQuad;

const vec3 kCentre = vec3(0.0, -0.6, 0.0);
const float kGoldenAngle = 2.39996323;
const float kPollenLife = 14.0;
const float kRiseLoop = 20.0;

void main() {
    int k = gl_VertexID / 6;  // one quad of six corners per point, drawn without instancing
    float size = uPts.w;
    float open = clamp(uPts.x, 0.0, 1.3);
    vec3 position;
    vec3 colour;
    float pixelSize;
    bool hidden = false;
    if (uFwd.w < 0.5) {
        float ring = sqrt((float(k) + 0.5) / 377.0);
        float angle = float(k) * kGoldenAngle + uBurst.z;
        float radius = 0.62 * ring * size * mix(0.5, 1.0, clamp(open, 0.0, 1.0));
        position = kCentre + vec3(cos(angle) * radius, (0.12 * (1.0 - ring * ring) + 0.05) * size, sin(angle) * radius);
        pixelSize = mix(20.0, 45.0, clamp(uPts.y, 0.0, 1.0));
        colour = mix(vec3(1.0, 0.92, 0.75), vec3(1.0, 0.5, 0.15), ring) * (0.35 + 0.9 * uPts.z);
    } else {
        vec3 h = hash31(float(k) * 1.17 + 3.0);
        vec3 h2 = hash31(float(k) * 2.71 + 9.0);
        float alpha;
        if ((k & 1) == 0) {
            float phase = fract(uBurst.y / kRiseLoop + h.x);
            float angle = TAU * h.y + 0.6 * phase;
            float radius = (1.5 + 4.5 * h.z) * size;
            position = kCentre + vec3(cos(angle) * radius, -0.5 + 6.0 * phase, sin(angle) * radius);
            alpha = sin(PI * phase) * 0.5;
        } else {
            float age = uBurst.x;
            hidden = age > kPollenLife;
            float a = TAU * h.x;
            float up = 0.25 + 0.75 * h.y;
            vec3 dir = vec3(cos(a) * sqrt(1.0 - up * up), up, sin(a) * sqrt(1.0 - up * up));
            float speed = (2.5 + 6.0 * h.z) * size;
            float dist = speed * (1.0 - exp(-1.3 * age)) / 1.3;
            vec3 drift = vec3(0.25 * sin(0.8 * age + 6.0 * h2.x), -0.1 * age - 0.03 * age * age, 0.25 * cos(0.7 * age + 6.0 * h2.y));
            position = kCentre + vec3(0.0, 0.3, 0.0) + dir * dist + drift * min(age, 3.0) / 3.0 * (0.5 + h2.z);
            alpha = exp(-0.35 * age) * (1.0 - smoothstep(kPollenLife - 2.0, kPollenLife, age));
        }
        pixelSize = 6.0 + 10.0 * h2.y;
        colour = mix(vec3(1.0, 0.85, 0.5), palette(h2.z), 0.4) * alpha * (0.6 + 0.8 * uPts.z);
    }
    float depth = max(dot(position - uEye.xyz, uFwd.xyz), 0.1);
    // The pixel added to the size is a pixel of a 720-row picture; below 720 rows a point is drawn
    // at least a pixel across with the light of its true size (a pixel of every picture made the
    // pollen of a small picture, most of it a pixel or two across, cover a larger share of it).
    float across = pixelSize * uEye.w / depth + pictureUnit();
    float diameter = max(across, 1.0);
    colour *= (across / diameter) * (across / diameter);
    int corner = gl_VertexID - 6 * k;
    vec2 quad = vec2(corner == 1 || corner == 2 || corner == 4 ? 1.0 : -1.0, corner == 2 || corner == 4 || corner == 5 ? 1.0 : -1.0);
    vec4 clip = uViewProj * vec4(position, 1.0);
    clip.xy += quad * diameter * uResolution.zw * clip.w;
    vQuad = quad;
    vColour = colour;
    gl_Position = hidden ? vec4(2.0, 2.0, 2.0, 1.0) : clip;
}
