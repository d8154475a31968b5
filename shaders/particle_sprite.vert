// The streaks of particle_draw.vert (same capsule, same light) for the modes whose streaks are mostly
// short, drawn in two passes that split the particles: short capsules as one point sprite per
// particle (one vertex, one primitive), the rest as one quad each.
layout(binding = 7) uniform samplerBuffer uParticles;

layout(location = 0) uniform int uProject;      // 1: 3-D projection
layout(location = 1) uniform float uStreak;     // seconds of motion the streak shows
layout(location = 2) uniform float uIntensity;
layout(location = 3) uniform float uExplode;
layout(location = 4) uniform float uExplodeRate;
layout(location = 5) uniform int uPass;         // 1: the short capsules as points, 2: the rest as quads
layout(location = 7) uniform float uPointLimit; // the largest point size of the driver

out vec2 vLocal;        // quads: pixels from the tail along the streak, across it
flat out vec2 vTail;    // points: the tail in window pixels
flat out vec2 vDir;     // unit vector from tail to head
flat out vec3 vColor;
flat out float vLength; // pixels from tail to head
flat out float vWidth;  // half width in pixels

// The four corners of a particle's quad, drawn as the triangles 0 1 2 and 2 1 3.
const vec2 kCorners[4] = vec2[4](vec2(0, -1), vec2(1, -1), vec2(0, 1), vec2(1, 1));

// Screen position in picture heights from the centre, and the perspective factor.
vec3 project(vec3 p) {
    if (uProject == 0) return vec3(viewApply2D(p.xy), 1.0);
    float yaw = 0.5 * uExtra.w + uView.x;
    float pitch = 0.32 + 0.12 * sin(0.07 * uTime.x) + uView.y;
    float cy = cos(yaw);
    float sy = sin(yaw);
    p = vec3(p.x * cy - p.z * sy, p.y, p.x * sy + p.z * cy);
    float cp = cos(pitch);
    float sp = sin(pitch);
    p = vec3(p.x, p.y * cp - p.z * sp, p.y * sp + p.z * cp);
    float perspective = 2.4 / max(2.8 + p.z, 0.2);
    return vec3(p.xy * perspective * 0.42 * uView.z, perspective);
}

void main() {
    gl_PointSize = 1.0;
    int particle = uPass == 1 ? gl_VertexID : gl_VertexID >> 2;
    ParticleRecord record = particleRecord(uParticles, particle);
    vec4 pos = record.pos;
    vec4 color = record.color;
    if (!(pos.w > 0.0)) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec3 position = pos.xyz;
    vec3 velocity = record.vel.xyz;
    if (uProject != 0) {
        vec3 h = hash31(float(particle) * 0.731 + 3.0);
        vec3 escape = normalize(h - 0.5 + 1e-4) * (0.3 + 0.7 * h.x);
        position += escape * uExplode;
        velocity += escape * uExplodeRate;
    }
    vec3 head = project(position);
    vec3 tail = project(position - velocity * uStreak);
    float height = uResolution.y;
    vec2 headPx = head.xy * height;
    vec2 tailPx = tail.xy * height;
    vec2 along = headPx - tailPx;
    float len = length(along);
    vec2 dir = len > 1e-3 ? along / len : vec2(1.0, 0.0);
    vec2 shape = streakShape(color.w * (height / 1080.0) * head.z, len);
    float width = shape.x;
    float energy = shape.y;
    float reach = 1.5 * width;
    vec2 tailWindow = 0.5 * uResolution.xy + tailPx;
    vTail = tailWindow;
    vDir = dir;
    vLength = len;
    vWidth = width;
    vColor = color.rgb * uIntensity * energy;
    vec2 centre = tailWindow + 0.5 * along;
    bool point = pointSpriteFits(centre, len, reach, uPointLimit);
    if ((uPass == 1 && !point) || (uPass == 2 && point)) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    if (uPass == 1) {
        gl_PointSize = len + 2.0 * reach + 1.0;
        gl_Position = vec4(centre * 2.0 * uResolution.zw - 1.0, 0.0, 1.0);
        return;
    }
    vec2 corner = kCorners[gl_VertexID & 3];
    float x = corner.x * (len + 2.0 * reach) - reach;
    float y = corner.y * reach;
    vLocal = vec2(x, y);
    vec2 pixel = tailWindow + dir * x + vec2(-dir.y, dir.x) * y;
    gl_Position = vec4(pixel * 2.0 * uResolution.zw - 1.0, 0.0, 1.0);
}
