// Wave: the waveform as a glowing line (a wide glow and a sharp core of the left channel) with a weak
// mirrored copy of the right channel.
out float vSide;       // -1..1 across the line
out float vT;          // 0..1 along the line
flat out int vLayer;   // 0 glow, 1 core, 2 mirrored copy
flat out float vLight; // the share of the layer's light that its drawn width carries

float sampleOf(int i, int n, float right) {
    return waveformSide(clamp(i, 0, n - 1), right);
}

float smoothed(int i, int n, float right) {
    float sum = 0.0;
    for (int k = -2; k <= 2; ++k) sum += sampleOf(i + k, n, right);
    return sum / 5.0;
}

vec2 pointAt(int i, int n, int layer) {
    float right = layer == 2 ? 1.0 : 0.0;
    float direction = layer == 2 ? -0.5 : 1.0;
    float value = layer == 1 ? sampleOf(i, n, right) : smoothed(i, n, right);
    float amplitude = uResolution.y * (0.2 + 0.06 * uEnergy.x + 0.03 * uTime.z);
    float x = mix(0.06, 0.94, float(clamp(i, 0, n - 1)) / float(n - 1)) * uResolution.x;
    return vec2(x, 0.5 * uResolution.y + value * amplitude * direction);
}

void main() {
    int n = max(uCounts.y, 2);
    int layer = gl_InstanceID;
    int i = gl_VertexID / 2;
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    int reach = layer == 1 ? 1 : 3;
    vec2 tangent = pointAt(i + reach, n, layer) - pointAt(i - reach, n, layer);
    vec2 normal = normalize(vec2(-tangent.y, tangent.x) + vec2(0.0, 1e-5));
    // Half widths in pixels of a 720-row picture. Thinner than a pixel either side, a layer's light
    // would fall between the pixels: it is drawn that wide with the light of its true width.
    float push = (layer == 0 ? 8.0 + 24.0 * uEnergy.w : (layer == 1 ? 2.0 : 5.0)) * pictureUnit();
    float drawn = max(push, 1.0);
    vLight = push / drawn;
    push = drawn;
    vec2 pos = pointAt(i, n, layer) + normal * side * push;
    vSide = side;
    vT = float(i) / float(n - 1);
    vLayer = layer;
    gl_Position = vec4(pos * 2.0 / uResolution.xy - 1.0, 0.0, 1.0);
}
