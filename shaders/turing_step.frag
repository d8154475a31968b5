// One Gray-Scott reaction step: A and B diffuse (B at half the rate), B consumes A (A + 2B -> 3B), A
// is fed and B killed; a slow noise varies feed and kill over the picture so several patterns grow
// side by side, and waiting seeds raise B inside their circles.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 3) uniform sampler2D uField;  // r A, g B
layout(location = 0) uniform vec4 uStep;       // texel width, texel height, feed, kill
layout(location = 1) uniform vec4 uVary;       // rate variation, time, waiting seeds, grid aspect
layout(location = 2) uniform vec4 uSeeds[8];   // x, y in 0..1, radius in picture heights

vec2 fieldAt(vec2 offset) {
    return texture(uField, vUv + offset * uStep.xy).rg;
}

void main() {
    vec2 c = fieldAt(vec2(0.0));
    vec2 edges = fieldAt(vec2(1.0, 0.0)) + fieldAt(vec2(-1.0, 0.0)) + fieldAt(vec2(0.0, 1.0))
               + fieldAt(vec2(0.0, -1.0));
    vec2 corners = fieldAt(vec2(1.0, 1.0)) + fieldAt(vec2(-1.0, 1.0)) + fieldAt(vec2(1.0, -1.0))
                 + fieldAt(vec2(-1.0, -1.0));
    vec2 laplacian = -c + 0.2 * edges + 0.05 * corners;

    float n = valueNoise(vUv * vec2(uVary.w, 1.0) * 2.5 + 0.015 * uVary.y) - 0.5;
    float feed = uStep.z + 0.008 * n * uVary.x;
    float kill = uStep.w + 0.0025 * n * uVary.x;
    float a = c.r;
    float b = c.g;
    float reaction = a * b * b;
    a += laplacian.r - reaction + feed * (1.0 - a);
    b += 0.5 * laplacian.g + reaction - (kill + feed) * b;

    int waiting = int(uVary.z + 0.5);
    for (int k = 0; k < 8; ++k) {
        if (k >= waiting) break;
        vec2 d = (vUv - uSeeds[k].xy) * vec2(uVary.w, 1.0);
        if (length(d) < uSeeds[k].z) b = max(b, 0.6);
    }
    fragColor = vec4(clamp(a, 0.0, 1.0), clamp(b, 0.0, 1.0), 0.0, 1.0);
}
