// Light ribbons: silk bands on Lissajous paths whose tails show the spectrum of the past.
layout(location = 0) uniform int uSegments;
layout(location = 1) uniform int uRibbons;

out float vAcross;
out vec3 vColor;

vec3 pathAt(float tau, vec3 f, vec3 b, float amp) {
    return vec3(1.6 * sin(tau * f.x + b.x), 0.9 * sin(tau * f.y + b.y), 1.4 * sin(tau * f.z + b.z))
         + 0.35 * amp * vec3(sin(1.3 * tau + b.y), cos(1.1 * tau + b.z), sin(0.9 * tau + b.x));
}

void main() {
    int k = gl_InstanceID;
    vec3 f = 0.25 + 0.35 * hash31(7.13 * float(k) + 1.0);
    vec3 b = hash31(3.7 * float(k) + 9.0) * TAU;
    float amp = 0.5 + 1.2 * uTime.w;
    float u = float(gl_VertexID / 2) / float(max(uSegments - 1, 1));
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    float tau = 0.3 * uTime.y - 5.0 * u;
    vec3 p = pathAt(tau, f, b, amp);
    vec3 dir = normalize(pathAt(tau + 0.01, f, b, amp) - p + vec3(1e-6));

    float band = (float(k) + 0.5) / float(max(uRibbons, 1));
    float s = historyAt(band, u * (uExtra.z - 2.0));
    float halfWidth = (0.02 + 0.12 * s) * (1.0 - 0.8 * u);
    vec3 helper = abs(dir.y) < 0.95 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 n0 = normalize(cross(dir, helper));
    vec3 b0 = cross(dir, n0);
    float twist = 9.0 * u + float(k) + 0.4 * uTime.x;
    vec3 width = cos(twist) * n0 + sin(twist) * b0;
    vec3 view = orbitView(p + width * side * halfWidth, 6.5, 0.25);

    vec3 normal = orbitView(cross(dir, width), 0.0, 0.25);
    float sheen = abs(dot(normalize(normal), normalize(-view)));
    float fade = (1.0 - smoothstep(0.75, 1.0, u)) * smoothstep(0.0, 0.03, u);
    vAcross = side;
    vColor = palette(fract(band + 0.25 * u)) * (0.15 + 0.9 * sheen + 1.2 * s * s) * fade;
    gl_Position = perspective(view);
}
