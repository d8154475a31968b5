// Medusa marine snow without state: flakes drift and sink inside a box around the origin and light
// up as the impact wave passes.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;   // eye, pixel scale
layout(location = 2) uniform vec4 uFwd;   // viewing direction, time
layout(location = 3) uniform vec4 uSnow;  // wave strength, wave radius, brightness

out vec2 vQuad;
out float vLight;

const vec2 kCorners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
const vec3 kBox = vec3(36.0, 24.0, 36.0);

void main() {
    float id = float(gl_InstanceID);
    vec3 base = (hash31(id * 1.731 + 0.37) - 0.5) * kBox;
    float seed = hash11(id * 0.917 + 11.3);
    seed *= seed;
    float t = uFwd.w;
    vec3 p = base + vec3(0.4 * sin(0.13 * t + 40.0 * seed), -t * (0.06 + 0.08 * seed), 0.4 * cos(0.11 * t + 30.0 * seed));
    p = mod(p + 0.5 * kBox, kBox) - 0.5 * kBox;
    float depth = dot(p - uEye.xyz, uFwd.xyz);
    vLight = (0.12 + 0.18 * seed + 1.6 * exp(-1.2 * abs(length(p) - uSnow.y)) * uSnow.x) * uSnow.z;
    vec2 corner = kCorners[gl_VertexID % 6];
    vQuad = corner;
    vec4 clip = uViewProj * vec4(p, 1.0);
    float pixels = (1.0 + 2.2 * seed) * uEye.w * 14.0 / max(1.0, depth) + 1.0;
    clip.xy += corner * pixels * uResolution.zw * clip.w;
    gl_Position = clip;
}
