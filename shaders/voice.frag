// The voice layer: a shape per mode that follows the singing voice (level, syllables, pitch), added
// over the mode's picture in the voice colour.
in vec2 vUv;
out vec4 fragColor;

layout(binding = 6) uniform sampler1D uVoiceBands;
layout(location = 0) uniform int uMode;

float gLevel;
float gPulse;
float gPhi;
vec2 gP;

float band(float x) {
    return texture(uVoiceBands, clamp(x, 0.0, 1.0)).r;
}

// Mirrored top to bottom: the angle's distance from the right-hand axis picks the band.
float bandAt(float angle) {
    return band(abs(angle) / PI);
}

float glowLine(float d, float w) {
    return w * w / (d * d + w * w);
}

float ring(vec2 c, float r, float wobble) {
    vec2 q = gP - c;
    float radius = r * (1.0 + 0.12 * gPulse) + wobble * (bandAt(atan(q.y, q.x)) - 0.3) * (0.3 + gLevel);
    return glowLine(abs(length(q) - radius), 0.003 + 0.004 * gLevel);
}

float ellipse(vec2 c, vec2 radii) {
    vec2 q = (gP - c) / radii;
    float d = (length(q) - 1.0) * min(radii.x, radii.y);
    return glowLine(abs(d), 0.0025 + 0.003 * gLevel);
}

float orb(vec2 c, float size) {
    float s = size * (0.7 + 0.5 * gLevel + 0.3 * gPulse);
    float d = length(gP - c);
    return 1.6 * exp(-d / (0.35 * s)) + 0.5 * glowLine(d, s);
}

float ripples(vec2 c, float squash, float maxR) {
    vec2 q = gP - c;
    q.y /= squash;
    float d = length(q);
    float v = 0.0;
    for (int k = 0; k < 4; ++k) {
        float f = fract(0.35 * gPhi + float(k) / 4.0);
        v += glowLine(abs(d - f * maxR), 0.003 + 0.002 * gLevel) * (1.0 - f) * (1.0 - f);
    }
    return v;
}

float ribbon(float y0, float amplitude, float sharpness, float halfWidth) {
    float y = y0;
    for (int k = 0; k < 4; ++k) {
        float fk = float(k);
        y += amplitude * band(0.12 + 0.22 * fk) * sin(gP.x * (4.0 + 3.0 * fk) + gPhi * (1.5 + 0.7 * fk));
    }
    float fade = 1.0 - smoothstep(0.35, 0.5, abs(gP.x) / (2.0 * halfWidth));
    return glowLine(abs(gP.y - y), sharpness * (0.6 + gLevel)) * fade;
}

float tunnel(bool square) {
    float dist = square ? max(abs(gP.x), abs(gP.y)) : length(gP);
    float s = fract(1.6 * log(dist + 0.001) - 0.45 * gPhi);
    float v = glowLine(min(s, 1.0 - s), 0.025) * (0.5 + 0.8 * bandAt(atan(gP.y, gP.x))) * 0.55;
    return v * smoothstep(0.03, 0.12, dist) * (1.0 - smoothstep(0.45, 0.8, dist));
}

float comet(vec2 p, vec2 c, vec2 radii, float speed, bool eight) {
    float v = 0.0;
    for (int i = 0; i < 10; ++i) {
        float fi = float(i) / 10.0;
        float t = speed * gPhi - 0.06 * float(i);
        vec2 pos = eight ? c + radii * vec2(sin(t), 0.5 * sin(2.0 * t)) : c + radii * vec2(cos(t), sin(t));
        v += exp(-length(p - pos) / (0.006 + 0.01 * gLevel * (1.0 - fi))) * (1.0 - fi);
    }
    return v;
}

float barsFromTop(float halfWidth) {
    float x = abs(gP.x) / halfWidth;
    if (x >= 1.0) return 0.0;
    float slot = floor(x * 40.0);
    float inSlot = fract(x * 40.0);
    float height = band(slot / 39.0) * (0.04 + 0.11 * gLevel) + 0.003;
    float fromTop = 0.5 - gP.y;
    float body = step(0.15, inSlot) * step(inSlot, 0.85);
    return body * (1.0 - smoothstep(height - 0.002, height + 0.002, fromTop));
}

float meterRing(float r) {
    float angle = atan(gP.y, gP.x);
    float s = (angle / TAU + 0.5) * 56.0;
    float seg = floor(s);
    float gap = step(0.2, fract(s)) * step(fract(s), 0.8);
    float len = 0.01 + band(abs(seg - 28.0) / 28.0) * (0.03 + 0.05 * gLevel);
    float dr = length(gP) - r;
    return gap * smoothstep(-0.002, 0.0, dr) * (1.0 - smoothstep(len - 0.002, len, dr));
}

float ledColumn(float x, float y0, float y1) {
    float h = (y1 - y0) / 14.0;
    float rel = (gP.y - y0) / h;
    if (rel < 0.0 || rel >= 14.0 || abs(gP.x - x) > 0.018) return 0.0;
    float led = floor(rel);
    float inside = step(0.15, fract(rel)) * step(fract(rel), 0.85);
    return inside * step(led, gLevel * 14.0 - 0.5);
}

float bubbles() {
    float v = 0.0;
    for (int i = 0; i < 9; ++i) {
        float h = hash11(float(i) * 7.31 + 1.0);
        float speed = 0.15 + 0.2 * h;
        float radius = 0.008 + 0.012 * hash11(float(i) * 3.1 + 5.0) * (0.5 + gLevel);
        vec2 c = vec2((h - 0.5) * 1.4, fract(speed * gPhi + h) * 1.2 - 0.6);
        v += glowLine(abs(length(gP - c) - radius), 0.002 + 0.002 * gLevel);
    }
    return v;
}

float curtain(float x0) {
    float y = gP.y;
    if (y < -0.25 || y > 0.5) return 0.0;
    float x = x0 + 0.04 * sin(7.0 * y + gPhi) + 0.03 * sin(13.0 * y - 1.7 * gPhi);
    float w = 0.012 + 0.03 * gLevel;
    float edge = smoothstep(-0.25, -0.15, y) * (1.0 - smoothstep(0.4, 0.5, y));
    return exp(-abs(gP.x - x) / w) * (0.4 + 1.2 * band(fract(0.8 * y + 0.5))) * edge;
}

float laser() {
    float v = glowLine(abs(gP.y - 0.03), 0.003) * (0.6 + gLevel);
    for (int k = 0; k < 4; ++k) {
        float f = fract(0.3 * gPhi + float(k) / 4.0);
        v += glowLine(abs(gP.y - (0.03 - 0.55 * f * f)), 0.002 + 0.004 * f) * (1.0 - f);
    }
    return v;
}

float flowerRing() {
    float angle = atan(gP.y, gP.x);
    float r = 0.3 + 0.025 * sin(6.0 * angle + gPhi) * (0.5 + gLevel) + 0.05 * (bandAt(angle) - 0.3) * gLevel;
    return glowLine(abs(length(gP) - r), 0.003 + 0.004 * gLevel);
}

float shapeOf(int mode, float a) {
    float phi = gPhi;
    switch (mode) {
        case 0: return barsFromTop(a);
        case 1: return ring(vec2(0.0), 0.12, 0.05);
        case 2: return ribbon(0.3, 0.05, 0.004, a);
        case 3: return laser();
        case 4: return tunnel(false);
        case 5: {
            vec2 c = vec2(0.38 * cos(0.3 * phi), 0.17 * sin(0.3 * phi));
            return orb(c, 0.03) + 0.25 * ellipse(vec2(0.0), vec2(0.38, 0.17));
        }
        case 6: return 0.8 * ripples(vec2(0.0), 1.0, 0.6);
        case 7: return ribbon(-0.28, 0.04, 0.005, a);
        case 8: return gP.y > -0.48 ? ripples(vec2(0.0, -0.48), 1.0, 0.5) : 0.0;
        case 9: {
            float c = cos(-0.35);
            float s = sin(-0.35);
            vec2 p = mat2(c, s, -s, c) * gP;
            return comet(p, vec2(0.0), vec2(0.34, 0.14), 0.8, false)
                 + 0.2 * ellipse(vec2(0.0), vec2(0.34, 0.14));
        }
        case 10: return ring(vec2(0.0), 0.07, 0.03);
        case 11: return orb(vec2(-0.45 * a, 0.32), 0.035);
        case 12: {
            vec2 c = vec2(0.5 * cos(0.4 * phi), 0.12 * sin(0.4 * phi) + 0.05);
            return orb(c, 0.035) + 0.15 * ellipse(vec2(0.0, 0.05), vec2(0.5, 0.12));
        }
        case 13: return ring(vec2(0.0), 0.45, 0.03);
        case 14: return tunnel(true);
        case 15: return orb(vec2(0.5 * a, 0.15), 0.03) + 0.6 * ripples(vec2(0.5 * a, 0.15), 1.0, 0.25);
        case 16: return flowerRing();
        case 17: return 0.7 * ripples(vec2(0.0), 1.0, 0.7);
        case 18: return meterRing(0.155);
        case 19: return curtain(-0.55 * a);
        case 20: return ring(vec2(0.0), 0.27, 0.02);
        case 21: return gP.y < -0.02 ? 1.4 * ripples(vec2(0.0, -0.25), 0.22, 0.9) : 0.0;
        case 22: return orb(vec2(0.4 * sin(0.7 * phi), 0.2 * sin(1.1 * phi)), 0.025);
        case 23: return ellipse(vec2(0.0, 0.32), vec2(0.42 * (1.0 + 0.1 * gPulse), 0.05));
        case 24: return ripples(vec2(0.0), 1.0, 0.35);
        case 25: return orb(vec2(0.6 * a, 0.3), 0.035);
        case 26: return ring(vec2(0.0), 0.43, 0.025);
        case 27: return ribbon(0.33, 0.035, 0.003, a) + ribbon(-0.33, 0.035, 0.003, a);
        case 28: return ledColumn(0.58, -0.04, 0.37);
        case 29: return bubbles();
        case 30: return 1.3 * ripples(vec2(0.0), 1.0, 0.6);
        case 31: return ring(vec2(0.0), 0.34, 0.03);
        case 32: return comet(gP, vec2(0.0), vec2(0.42, 0.42), 0.9, true);
        case 33: return ring(vec2(0.0), 0.37, 0.06);
        case 34: return tunnel(false);
        case 35: return 1.8 * ripples(vec2(0.0), 1.0, 0.55);
        case 36: return comet(gP, vec2(0.0, 0.1), vec2(0.45, 0.2), 0.7, false);
        case 37: return 0.6 * orb(vec2(0.0, 0.36), 0.1);
        case 38: return ripples(vec2(0.0, 0.3), 1.0, 0.5);
        case 39: return ring(vec2(0.0), 0.44, 0.02);
        case 40: return ring(vec2(0.0, -0.05), 0.4, 0.03);
        case 41: return ripples(vec2(0.0), 1.0, 0.45);
        case 42: return ripples(vec2(0.0), 1.0, 0.4);
        case 43: return orb(vec2(0.0), 0.05);
        case 44: return bubbles();
        case 45: return orb(vec2(0.55 * a, 0.3), 0.04);
        case 46: return ring(vec2(0.0), 0.45, 0.025);
        case 47: return ring(vec2(0.0), 0.47, 0.03);
        case 48: return ribbon(0.3, 0.04, 0.004, a);
        case 49: return gP.y < 0.0 ? 1.2 * ripples(vec2(0.0, -0.2), 0.25, 0.9) : 0.0;
        case 50: return orb(vec2(0.6 * a, 0.32), 0.03);
        case 51: return ring(vec2(0.0, 0.05), 0.46, 0.025);
        default: return ripples(vec2(0.0), 1.0, 0.5);
    }
}

void main() {
    gLevel = uVoice.x;
    gPulse = uVoice.y;
    float pitch = uVoice.z;
    float presence = uVoice.w;
    gPhi = uVoiceColor.w;
    gP = (gl_FragCoord.xy - 0.5 * uResolution.xy) / uResolution.y;
    float a = 0.5 * uResolution.x / uResolution.y;
    float v = shapeOf(uMode, a);
    vec3 col = uVoiceColor.rgb * (1.0 + 0.35 * (pitch - 0.5)) * v * presence * (0.35 + 0.9 * gLevel + 0.5 * gPulse);
    fragColor = vec4(col, 1.0);
}
