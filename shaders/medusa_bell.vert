// Medusa bells: per instance a dome of 26 rings by 72 segments that narrows at the rim and rises when
// it closes, with a scalloped, breathing hem that curls in; placed by the animal's quaternion.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;        // eye, scene time
layout(location = 3) uniform vec4 uBellA[8];   // position, size
layout(location = 15) uniform vec4 uBellB[8];  // orientation quaternion
layout(location = 27) uniform vec4 uBellC[8];  // contraction, glow, seed, 0

out vec2 vGrid;
out vec3 vWorld;
flat out int vAnimal;

const ivec2 kCorners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0), ivec2(1, 1), ivec2(0, 1));

void main() {
    int animal = gl_InstanceID;
    int cell = gl_VertexID / 6;
    ivec2 corner = kCorners[gl_VertexID % 6];
    float u = float(cell / 72 + corner.x) / 26.0;
    float v = float(cell % 72 + corner.y) / 72.0 * TAU;
    vec4 a = uBellA[animal];
    vec4 q = uBellB[animal];
    float c = uBellC[animal].x;
    float seed = uBellC[animal].z;
    float angle = 1.75 * u;
    float r = sin(angle) * (1.0 - 0.32 * c * u * u);
    float y = cos(angle) * (0.72 + 0.22 * c) - 0.18;
    r += 0.04 * sin(16.0 * v) * smoothstep(0.78, 1.0, u);
    r *= 1.0 + 0.035 * sin(3.0 * v + 1.1 * uEye.w + seed) * u;
    y -= 0.12 * c * smoothstep(0.7, 1.0, u);
    vec3 local = vec3(r * cos(v), y, r * sin(v)) * a.w;
    vec3 turned = local + 2.0 * cross(q.xyz, cross(q.xyz, local) + q.w * local);
    vWorld = turned + a.xyz;
    vGrid = vec2(u, v);
    vAnimal = animal;
    gl_Position = uViewProj * vec4(vWorld, 1.0);
}
