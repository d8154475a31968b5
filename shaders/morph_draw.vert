// Points of the camera modes (metamorphosis, noise sphere) with depth of field: seen from an orbit
// (yaw, pitch, distance) with a focal length of 1.8; out-of-focus points grow into flat discs of
// equal energy, and only fast points streak.
layout(binding = 7) uniform samplerBuffer uParticles;

layout(location = 0) uniform vec4 uCamera;  // yaw, pitch, distance, focus distance
layout(location = 1) uniform float uAperture;
layout(location = 2) uniform float uIntensity;
layout(location = 3) uniform float uStreak;

out vec2 vLocal;         // pixels from the tail along the streak, across it
flat out vec3 vColor;
flat out float vLength;
flat out float vSize;    // radius in pixels
flat out float vBokeh;

// The four corners of a particle's quad, drawn as the triangles 0 1 2 and 2 1 3.
const vec2 kCorners[4] = vec2[4](vec2(0, -1), vec2(1, -1), vec2(0, 1), vec2(1, 1));

// Camera-space x, y and depth of a scene point.
vec3 toCamera(vec3 p) {
    float cy = cos(uCamera.x);
    float sy = sin(uCamera.x);
    p = vec3(p.x * cy - p.z * sy, p.y, p.x * sy + p.z * cy);
    float cp = cos(uCamera.y);
    float sp = sin(uCamera.y);
    p = vec3(p.x, p.y * cp - p.z * sp, p.y * sp + p.z * cp);
    return vec3(p.xy, uCamera.z - p.z);
}

void main() {
    ParticleRecord record = particleRecord(uParticles, gl_VertexID >> 2);
    vec4 pos = record.pos;
    vec4 vel = record.vel;
    vec4 color = record.color;
    float speed = length(vel.xyz);
    vec3 head = toCamera(pos.xyz);
    vec3 tail = toCamera(pos.xyz - vel.xyz * uStreak * smoothstep(0.4, 1.5, speed));
    if (!(pos.w > 0.0) || head.z < 0.15 || tail.z < 0.15) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    float height = uResolution.y;
    vec2 headPx = head.xy * 1.8 / head.z * height;
    vec2 tailPx = tail.xy * 1.8 / tail.z * height;
    vec2 along = headPx - tailPx;
    float len = length(along);
    vec2 dir = len > 1e-3 ? along / len : vec2(1.0, 0.0);
    float halfLength = 0.5 * len;
    // Points are drawn at least 0.7 px wide, and below 720 rows (a small window, or the picture scaled
    // down for speed) a point's light follows the picture's size: every point would otherwise keep the
    // light of a 720-row point while the picture has fewer pixels, and a million of them would
    // over-expose it by the square of the shrink. From 720 rows on the light is that of the drawn size.
    float point = color.w * (height / 1080.0) * 2.2 / head.z;
    float sharp = max(point, 0.7);
    float lit = max(point, 0.7 * pictureUnit());
    float coc = abs(head.z - uCamera.w) * uAperture * height / head.z;
    float size = min(sqrt(sharp * sharp + coc * coc), 26.0 * height / 1080.0 + sharp);
    float energy = lit * lit / (size * size) * size / (size + 0.8 * halfLength);
    vBokeh = smoothstep(2.0, 8.0, size) * (1.0 - smoothstep(0.0, size, halfLength));
    vec2 corner = kCorners[gl_VertexID & 3];
    float x = corner.x * (len + 2.0 * size) - size;
    float y = corner.y * size;
    vLocal = vec2(x, y);
    vLength = len;
    vSize = size;
    vColor = color.rgb * uIntensity * energy;
    vec2 pixel = 0.5 * uResolution.xy + tailPx + dir * x + vec2(-dir.y, dir.x) * y;
    gl_Position = vec4(pixel * 2.0 * uResolution.zw - 1.0, 0.0, 1.0);
}
