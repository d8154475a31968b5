// Star particles: a stateless flight through a field of stars; the particle travel speeds it up with
// the music.
out vec2 vQuad;
flat out vec3 vColor;

// One quad as a strip of four vertices: two triangles for the work of four vertices, not six.
const vec2 kCorners[4] = vec2[4](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main() {
    vec3 h = hash31(1.731 * float(gl_InstanceID) + 11.0);
    float speed = 0.35 + 0.65 * h.x;
    float z = fract(h.z - 0.12 * speed * uTime.y);
    float angle = TAU * h.x + 3.0 * h.y;
    float radius = 0.12 + 1.3 * h.y;
    float perspective = 1.0 / (3.0 * z + 0.12);
    vec2 res = uResolution.xy;
    vec2 pos = 0.5 * res + vec2(cos(angle), sin(angle)) * radius * perspective * 0.17 * res.y;
    float size = min((0.7 + 2.0 * h.z) * perspective * 0.3 * (1.0 + 0.7 * uTime.z) + 0.8, 12.0);
    float alpha = smoothstep(1.0, 0.7, z) * smoothstep(0.0, 0.08, z) * (0.25 + 0.75 * uTime.w);
    vColor = palette(h.y) * alpha;
    vec2 c = kCorners[gl_VertexID & 3];
    vQuad = c;
    pos += c * size;
    gl_Position = vec4(pos * 2.0 / res - 1.0, 0.0, 1.0);
}
