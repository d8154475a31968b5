// Bézier curves: cubic curves whose control points drift on Lissajous orbits, the handles pulled out
// by the spectrum, each with nine lagging echoes and a mirror image.
layout(location = 0) uniform int uCurves;
layout(location = 1) uniform int uSegments;
layout(location = 2) uniform int uEchoes;

out float vAcross;
out vec3 vColor;

vec2 controlPoint(int curve, int k, float T, float echo) {
    vec3 g = hash31(9.17 * float(curve) + 3.31 * float(k) + 1.0);
    vec2 f = 0.13 + 0.22 * g.xy;
    vec2 p = vec2(sin(T * f.x + TAU * g.z), cos(T * f.y + TAU * g.x)) * vec2(0.75, 0.42);
    if (k == 1 || k == 2) {
        float s = historyAt(fract(0.137 * float(curve) + 0.29 * float(k)), 3.0 * echo);
        p *= 1.0 + 0.9 * s;
    }
    return p * (1.0 + 0.12 * uTime.z);
}

void main() {
    int curve = gl_InstanceID / 20;
    int echoIndex = (gl_InstanceID % 20) / 2;
    float mirror = (gl_InstanceID % 2) == 0 ? 1.0 : -1.0;
    float echo = float(echoIndex);
    float T = 0.6 * uTime.y - 0.07 * echo;
    vec2 p0 = controlPoint(curve, 0, T, echo);
    vec2 p1 = controlPoint(curve, 1, T, echo);
    vec2 p2 = controlPoint(curve, 2, T, echo);
    vec2 p3 = controlPoint(curve, 3, T, echo);
    float t = float(gl_VertexID / 2) / float(max(uSegments, 1));
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    float it = 1.0 - t;
    vec2 point = it * it * it * p0 + 3.0 * it * it * t * p1 + 3.0 * it * t * t * p2 + t * t * t * p3;
    vec2 tangent = 3.0 * it * it * (p1 - p0) + 6.0 * it * t * (p2 - p1) + 3.0 * t * t * (p3 - p2);
    point.x *= mirror;
    tangent.x *= mirror;

    vec2 res = uResolution.xy;
    float sNow = texture(uSpectrum, fract(0.137 * float(curve) + 0.29)).r;
    float e = 1.0 - echo / float(max(uEchoes, 1));
    // The width grows with the picture, plus 0.6 px of a 720-row picture; below 720 rows the band is
    // drawn at least 1.2 px wide with the light of its true width (the fixed 0.6 px made the bands of
    // a small picture twice as wide as the picture's share).
    float halfWidth = 2.0 * ((1.2 + 2.5 * sNow + 1.5 * uTime.z) * (0.4 + 0.6 * e) * res.y / 1080.0 + 0.6 * pictureUnit());
    float drawn = max(halfWidth, 1.2);
    float light = halfWidth / drawn;
    halfWidth = drawn;
    vec2 dir = normalize(viewApply2D(tangent) + vec2(1e-6, 0.0));
    vec2 pos = viewPixel(0.5 * res + point * res.y) + vec2(-dir.y, dir.x) * side * halfWidth;

    float ends = smoothstep(0.0, 0.08, t) * smoothstep(1.0, 0.92, t);
    vAcross = side;
    vColor = palette(fract(float(curve) / float(max(uCurves, 1)) + 0.03 * echo)) * (0.25 + 1.4 * sNow * sNow) * e * e * ends * light;
    gl_Position = vec4(pos * 2.0 / res - 1.0, 0.0, 1.0);
}
