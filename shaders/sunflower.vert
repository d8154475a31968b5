// Sunflower: seeds on the golden angle, each listening to one band, with a beat wave running outward,
// and 34 petals in two offset wreaths around them.
layout(location = 0) uniform int uSeeds;
layout(location = 1) uniform int uPetals;

out vec2 vQuad;          // -1..1 over the quad, x along the radius
flat out vec3 vColor;
flat out float vPetal;   // 1 for a petal
flat out vec2 vLight;    // the screen's upper-left light in the quad's frame

// One quad as a strip of four vertices: two triangles for the work of four vertices, not six.
const vec2 kCorners[4] = vec2[4](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main() {
    vec2 res = uResolution.xy;
    float beat = uTime.z;
    float radius = 0.3 * min(res.x, res.y) * (1.0 + 0.04 * beat);
    float rotation = 0.15 * uExtra.w;
    vec2 centre = 0.5 * res;
    int i = gl_InstanceID;
    float angle;
    float distance;
    vec2 halfExtent;
    if (i < uSeeds) {
        float s = float(uSeeds);
        float rn = sqrt((float(i) + 0.5) / s);
        angle = (float(i) + 0.5) * 2.39996323 + rotation;
        distance = rn * radius;
        float arm = float(i % 34) / 34.0;
        float band = texture(uSpectrum, 0.03 + 0.85 * arm).r;
        float w = exp(-pow(7.0 * (rn - (1.0 - beat)), 2.0)) * beat;
        float size = radius * 0.9 / sqrt(s) * (0.75 + 0.35 * rn) * (1.0 + 0.5 * band + 0.4 * w);
        halfExtent = size * vec2(1.0, 0.8);
        float glow = 0.18 + 1.6 * band * band + 1.2 * w + 0.5 * uFx.x;
        vColor = palette(0.15 + 0.5 * arm + 0.2 * rn) * glow * (0.5 + 0.7 * rn);
        vPetal = 0.0;
    } else {
        int k = i - uSeeds;
        float layer = float(k % 2);
        angle = (float(k) + 0.5 * layer) / float(uPetals) * 2.0 * TAU + 0.6 * rotation
              + 0.05 * sin(1.3 * uTime.x + float(k)) * (0.3 + uEnergy.y);
        float band = texture(uSpectrum, 0.05 + 0.8 * fract(0.618 * float(k))).r;
        float len = radius * (0.48 + 0.1 * layer) * (1.0 + 0.25 * band + 0.1 * uEnergy.x);
        // The petal's full length is len; it starts at the rim of the seed disc.
        distance = radius * 1.02 + 0.85 * 0.5 * len;
        halfExtent = 0.5 * len * vec2(1.0, 0.28);
        vColor = mix(palette(0.85), palette(0.95), layer) * (0.22 + 0.9 * band + 0.3 * beat);
        vPetal = 1.0;
    }
    vec2 radial = vec2(cos(angle), sin(angle));
    vec2 across = vec2(-radial.y, radial.x);
    vec2 c = kCorners[gl_VertexID & 3];
    vQuad = c;
    vec2 pos = centre + radial * distance + radial * c.x * halfExtent.x + across * c.y * halfExtent.y;
    pos = viewPixel(pos);
    // The seeds' light stays at the screen's upper left however the quad is turned.
    vec2 light = vec2(-0.5, 0.6);
    vec2 radialOnScreen = normalize(viewApply2D(radial));
    vLight = vec2(dot(light, radialOnScreen), dot(light, vec2(-radialOnScreen.y, radialOnScreen.x)));
    gl_Position = vec4(pos * 2.0 / res - 1.0, 0.0, 1.0);
}
