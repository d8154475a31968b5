// Medusa strands from the CPU's Verlet points in a buffer texture (two texels per point): lines
// between neighbours (mode 0) or a bead per point (mode 1) whose size grows with the spark.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;   // eye, pixel scale
layout(location = 2) uniform vec4 uFwd;   // viewing direction
layout(location = 3) uniform vec4 uMode;  // 0 lines, 1 beads; brightness; palette share

layout(binding = 12) uniform samplerBuffer uStrands;

out vec3 vColour;
out vec2 vQuad;
out float vSpark;

// Must match the CPU layout: 10 tentacles of 30 points, then 4 arms of 18 points per animal.
const int kTentacles = 10;
const int kTentaclePoints = 30;
const int kArmPoints = 18;
const int kPoints = 372;
const int kSegments = 358;
const vec2 kCorners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
const vec3 kHues[6] = vec3[6](vec3(0.25, 0.85, 1.0), vec3(1.0, 0.32, 0.78), vec3(0.55, 0.42, 1.0),
                              vec3(1.0, 0.62, 0.28), vec3(0.35, 1.0, 0.72), vec3(0.72, 0.9, 1.0));

// Point index of the first point of segment `local` of one animal.
int segmentStart(int local) {
    int tentacleSegments = kTentacles * (kTentaclePoints - 1);
    if (local < tentacleSegments) return (local / (kTentaclePoints - 1)) * kTentaclePoints + local % (kTentaclePoints - 1);
    local -= tentacleSegments;
    return kTentacles * kTentaclePoints + (local / (kArmPoints - 1)) * kArmPoints + local % (kArmPoints - 1);
}

void main() {
    int point;
    if (uMode.x < 0.5) {
        int segment = gl_VertexID / 2;
        int animal = segment / kSegments;
        point = animal * kPoints + segmentStart(segment % kSegments) + gl_VertexID % 2;
    } else {
        point = gl_InstanceID;
    }
    vec4 a = texelFetch(uStrands, 2 * point);
    vec4 b = texelFetch(uStrands, 2 * point + 1);
    int animal = int(b.y + 0.5);
    vec3 hue = mix(kHues[animal % 6], palette(float(animal) / 8.0), uMode.z);
    vColour = hue * b.x;
    vSpark = a.w;
    vec4 clip = uViewProj * vec4(a.xyz, 1.0);
    vQuad = vec2(0.0);
    if (uMode.x > 0.5) {
        vec2 corner = kCorners[gl_VertexID % 6];
        vQuad = corner;
        float depth = max(0.5, dot(a.xyz - uEye.xyz, uFwd.xyz));
        float pixels = 1.4 * uEye.w * (10.0 / depth) * (0.6 + a.w) + 1.0;
        clip.xy += corner * pixels * uResolution.zw * clip.w;
    }
    gl_Position = clip;
}
