// Light streaks of the particle modes and of Kymatik's sparks: one triangle per particle, a capsule
// from where the particle is to where it was uStreak seconds earlier. 2-D modes take the mouse view's
// rotation and zoom; 3-D modes turn with the frame's spin and the view, and fly apart along a fixed
// escape direction by uExplode (the attractor's beat spread).
layout(binding = 7) uniform samplerBuffer uParticles;

layout(location = 0) uniform int uProject;      // 1: 3-D projection
layout(location = 1) uniform float uStreak;     // seconds of motion the streak shows
layout(location = 2) uniform float uIntensity;
layout(location = 3) uniform float uExplode;
layout(location = 4) uniform float uExplodeRate;

out vec2 vLocal;        // pixels from the tail along the streak, across it
flat out vec3 vColor;
flat out float vLength; // pixels from tail to head
flat out float vWidth;  // half width in pixels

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
    int particle = gl_VertexID / 3;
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
    // The light ends 1.5 widths from the capsule (particle_draw.frag drops the rest). One triangle with
    // legs twice that rectangle's sides holds it whole: half the primitives of a quad, which is what the
    // driver's cost follows for these few-pixel streaks, and the same pixels lit.
    int corner = gl_VertexID - 3 * particle;
    float reach = 1.5 * width;
    float x = (corner == 1 ? 2.0 * (len + 2.0 * reach) : 0.0) - reach;
    float y = corner == 2 ? 3.0 * reach : -reach;
    vLocal = vec2(x, y);
    vLength = len;
    vWidth = width;
    vColor = color.rgb * uIntensity * energy;
    vec2 pixel = 0.5 * uResolution.xy + tailPx + dir * x + vec2(-dir.y, dir.x) * y;
    gl_Position = vec4(pixel * 2.0 * uResolution.zw - 1.0, 0.0, 1.0);
}
