// A spark as a short streak from its head back along its velocity, in the picture plane under the
// mouse view; thin streaks keep a width of 0.8 px and lose energy instead, long ones do not brighten.
layout(location = 0) in vec4 aPos;    // xy place (y -0.5..0.5, x on the same scale), w life
layout(location = 1) in vec4 aVel;    // xy velocity per second
layout(location = 2) in vec4 aColor;  // rgb colour, w size in pixels at a height of 1080

layout(location = 0) uniform float uStreak;     // seconds of travel the streak covers
layout(location = 1) uniform float uIntensity;

out vec2 vLocal;         // pixels: x along the streak from the head, y across
flat out float vLength;  // pixels
flat out float vWidth;   // pixels
flat out vec3 vColour;

vec2 toPixels(vec2 p) {
    float a = uResolution.x * uResolution.w;
    vec2 q = viewApply2D(p);
    return vec2(q.x / a + 0.5, q.y + 0.5) * uResolution.xy;
}

void main() {
    if (aPos.w <= 0.0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 head = toPixels(aPos.xy);
    vec2 tail = toPixels(aPos.xy - aVel.xy * uStreak);
    float width = aColor.w * uResolution.y / 1080.0;
    float energy = uIntensity;
    if (width < 0.8) {
        energy *= width * width / 0.64;
        width = 0.8;
    }
    vec2 axis = tail - head;
    float len = length(axis);
    energy *= width / (width + 0.4 * len);
    vec2 dir = len > 1e-4 ? axis / len : vec2(1.0, 0.0);
    vec2 normal = vec2(-dir.y, dir.x);
    int corner = gl_VertexID % 6;
    vec2 c = vec2(corner == 1 || corner == 2 || corner == 4 ? 1.0 : -1.0,
                  corner == 2 || corner == 4 || corner == 5 ? 1.0 : -1.0);
    float extend = 1.5 * width;
    float along = c.x < 0.0 ? -extend : len + extend;
    float across = c.y * extend;
    vec2 pixel = head + dir * along + normal * across;
    vLocal = vec2(along, across);
    vLength = len;
    vWidth = width;
    vColour = aColor.rgb * energy;
    gl_Position = vec4(pixel * uResolution.zw * 2.0 - 1.0, 0.0, 1.0);
}
