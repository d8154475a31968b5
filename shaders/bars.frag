in vec2 vLocal;
flat in vec4 vBar;
flat in vec3 vColour;
out vec4 fragColor;

float roundBox(vec2 q, vec2 halfExtent, float radius) {
    vec2 d = abs(q) - halfExtent + radius;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - radius;
}

void main() {
    float halfWidth = vBar.x;
    float h = vBar.y;
    float peak = vBar.z;
    float glowSetting = uEnergy.w;
    vec2 halfExtent = vec2(halfWidth, 0.5 * h);
    float dist = roundBox(vLocal - vec2(0.0, 0.5 * h), halfExtent, min(halfExtent.x, halfExtent.y));
    float body = 1.0 - smoothstep(-0.75, 0.75, dist);
    // The peak cap's gap and thickness and the glow's length are pixels of a 720-row picture.
    float unit = pictureUnit();
    float cap = 0.0;
    if (peak >= 6.0 * unit && abs(vLocal.x) <= halfWidth) {
        float y = vLocal.y - (peak + 4.0 * unit);
        cap = smoothstep(-0.5, 0.5, y) * (1.0 - smoothstep(2.5 * unit - 0.5, 2.5 * unit + 0.5, y));
    }
    float glow = exp(-max(dist, 0.0) / ((2.5 + 5.0 * glowSetting) * unit)) * 0.11 * glowSetting * (1.0 - body);
    vec3 colour = vColour;
    float y = clamp(vLocal.y / h, 0.0, 1.0);
    vec3 sum = colour * mix(0.35, 1.05, y * y) * body + colour * glow + (colour * 0.5 + 0.5) * cap * 0.9;
    sum *= 1.0 + 0.25 * uTime.z;
    if (vBar.w > 0.5) sum *= 0.2 * exp(-max(vLocal.y, 0.0) / (0.1 * uResolution.y));
    fragColor = vec4(sum, 1.0);
}
