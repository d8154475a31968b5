// One point of the cover transition: an opaque, slightly overlapping disc while the picture stands,
// then a shrinking, fading glow that gives more light than colour. Colour premultiplied by alpha.
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aVel;
layout(location = 2) in vec4 aColor;

layout(location = 0) uniform float uCoverTime;
layout(location = 1) uniform float uCellPx;  // grid spacing in pixels

out vec2 vQuad;
flat out vec4 vColor;

const vec2 kCorners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
    float since = uCoverTime - aPos.w;
    float alpha;
    float opacity;
    float glow = 1.0;
    float cells = 1.25;
    if (since < 0.0) {
        alpha = smoothstep(0.0, 0.75, uCoverTime);
        opacity = alpha;
    } else {
        float fade = 1.0 - smoothstep(0.0, 2.2, since);
        alpha = fade * fade;
        glow = 1.0 + 1.6 * exp(-2.2 * since);
        cells = mix(1.25, 0.8, min(since / 1.5, 1.0));
        opacity = 0.35 * alpha;
    }
    float size = max(cells * uCellPx, 1.2);
    vColor = vec4(aColor.rgb * 1.15 * glow * alpha, opacity);
    vec2 c = kCorners[gl_VertexID % 6];
    vQuad = c;
    vec2 pixel = 0.5 * uResolution.xy + aPos.xy * uResolution.y + c * 0.5 * size;
    gl_Position = vec4(pixel * 2.0 * uResolution.zw - 1.0, 0.0, 1.0);
}
