// Singularität particles without stored state: disc (mode 0) on Kepler orbits of the CPU's phase with a
// share falling in, dust halo (1) and jets (2). Each instance is a screen-aligned quad; the near or far
// half (uMode.y) is cut with a soft seam at the hole's depth.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uEye;    // eye, pixel scale
layout(location = 2) uniform vec4 uFwd;    // viewing direction, depth of the hole
layout(location = 3) uniform vec4 uDisc;   // orbit phase, fall share, fall phase, density
layout(location = 4) uniform vec4 uDisc2;  // thickness, radius scale, kick squeeze, beaming
layout(location = 5) uniform vec4 uDisc3;  // heat, luminosity, treble, mid
layout(location = 6) uniform vec4 uShock;  // front radius, strength, width, palette share
layout(location = 7) uniform vec4 uMode;   // kind, half, parameter, time

out vec3 vColour;
out vec2 vQuad;

const vec2 kCorners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

float noise3(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = dot(i, vec3(1.0, 57.0, 113.0));
    float a = mix(mix(hash11(n), hash11(n + 1.0), f.x), mix(hash11(n + 57.0), hash11(n + 58.0), f.x), f.y);
    float b = mix(mix(hash11(n + 113.0), hash11(n + 114.0), f.x), mix(hash11(n + 170.0), hash11(n + 171.0), f.x), f.y);
    return 2.0 * mix(a, b, f.z) - 1.0;
}

float shockPush(float r) {
    if (uShock.y <= 0.0) return 0.0;
    float d = (r - uShock.x) / uShock.z;
    return uShock.y * (exp(-d * d) - 0.35 * exp(-(d + 1.6) * (d + 1.6)));
}

vec3 gasColor(float temp, float heat, float beam) {
    vec3 c = mix(vec3(0.09, 0.03, 0.3), vec3(0.1, 0.2, 1.0), smoothstep(0.0, 0.6, temp));
    c = mix(c, vec3(0.55, 0.82, 1.0), smoothstep(0.72, 1.0, temp) * (0.35 + 0.5 * heat));
    float k = clamp((beam - 1.0) * 1.6, -1.0, 1.0);
    c = mix(c, vec3(0.8, 0.9, 1.0), 0.55 * max(0.0, k));
    c = mix(c, vec3(0.42, 0.07, 0.2) * (0.6 + 0.6 * temp), 0.7 * max(0.0, -k));
    return c;
}

void main() {
    float id = float(gl_InstanceID);
    vec4 seed = vec4(hash11(id * 0.731 + 0.1), hash11(id * 1.377 + 3.3), hash11(id * 2.913 + 7.7), hash11(id * 4.111 + 1.9));
    float time = uMode.w;
    vec3 position;
    vec3 colour;
    float alpha = 1.0;
    float size;
    if (uMode.x < 0.5) {
        float r0 = mix(2.0, 9.5, pow(hash11(id * 5.17 + 2.2), 1.35));
        float a0 = TAU * hash11(id * 6.31 + 4.4);
        float height = (hash11(id * 7.9 + 5.5) + hash11(id * 8.3 + 6.6)) - 1.0;
        float angle = a0 + uDisc.x * pow(2.0 / r0, 1.5);
        float r = r0;
        float heat = 0.0;
        if (seed.w < uDisc.y) {
            float u = fract(uDisc.z * (0.3 + 0.5 * seed.y) + seed.z);
            r = mix(r0, 1.9, u * u);
            angle += 5.5 * u * u;
            alpha *= smoothstep(0.0, 0.12, u) * (1.0 - smoothstep(0.88, 1.0, u));
            heat = u * u;
        }
        r *= uDisc2.y;
        r *= 1.0 - uDisc2.z * exp(-0.3 * (r0 - 2.0));
        r += 0.9 * shockPush(r);
        r = max(r, 1.7);
        float twist = angle - 2.4 * log(r0);
        vec3 lanePoint = vec3(0.42 * r0 * cos(twist), 0.42 * r0 * sin(twist), 0.05 * time);
        float n = noise3(lanePoint);
        float f = noise3(3.3 * lanePoint + vec3(0.0, 0.0, 0.5 * time)) * (0.3 + 0.7 * uDisc3.z);
        float lanes = 0.75 * n + 0.25 * f + 0.25;
        alpha *= mix(0.2, 1.0, smoothstep(0.62 - 0.95 * uDisc.w, 0.8, lanes));
        float flare = smoothstep(2.0, 9.5, r0);
        float thickness = uDisc2.x * (0.05 + 0.32 * flare * flare + 0.08 * flare);
        float y = height * thickness + n * (0.04 + 0.1 * uDisc3.w) * flare;
        position = vec3(r * cos(angle), y, r * sin(angle));
        vec3 orbitVelocity = vec3(-sin(angle), 0.0, cos(angle));
        float beam = max(0.3, 1.0 + dot(orbitVelocity, normalize(uEye.xyz - position)) * sqrt(2.0 / r0) * uDisc2.w);
        float temp = max(1.0 - flare, heat);
        colour = mix(gasColor(temp, uDisc3.x, beam), palette(0.2 + 0.6 * temp) * (0.35 + 0.8 * temp), uShock.w);
        colour *= (0.3 + 1.4 * temp * temp) * pow(beam, 2.4) * (0.6 + 0.8 * seed.y) * uDisc3.y;
        float flashing = 0.0;
        float slot = floor(9.0 * time + 7.0 * seed.z);
        if (hash11(slot * 0.37 + id * 0.113) >= 1.0 - 0.02 * uDisc3.z) {
            flashing = 1.0;
            colour += vec3(0.85, 0.93, 1.0) * 2.2 * (1.0 - 0.5 * flare);
        }
        alpha *= smoothstep(1.9, 2.5, r);
        size = (0.55 + 0.9 * seed.x) * (1.0 + 2.5 * flashing) * 1.6;
    } else if (uMode.x < 1.5) {
        float r0 = mix(7.0, 26.0, sqrt(hash11(id * 5.17 + 2.2)));
        float latitude = (hash11(id * 7.9 + 5.5) - 0.5) * 1.4;
        float angle = TAU * hash11(id * 6.31 + 4.4) + 0.6 * uDisc.x * pow(2.0 / r0, 1.5);
        float r = r0 * (1.0 - 0.55 * uMode.z * fract(0.05 * time + seed.z)) + 1.2 * shockPush(r0);
        position = vec3(r * cos(angle) * cos(latitude), 0.35 * r * sin(latitude), r * sin(angle) * cos(latitude));
        colour = mix(vec3(0.25, 0.2, 0.6), vec3(0.4, 0.55, 1.0), seed.y) * (0.18 + 0.25 * seed.x) * uDisc3.y;
        colour = mix(colour, palette(seed.y) * 0.3, uShock.w);
        size = 0.8 + 1.2 * seed.x;
    } else {
        float up = seed.w < 0.5 ? 1.0 : -1.0;
        float u = fract(time * (0.35 + 0.5 * seed.x) + seed.z);
        float along = 17.0 * uMode.z * u;
        float spread = 0.15 + 0.06 * along;
        float angle = seed.y * TAU + 2.0 * time;
        position = vec3(cos(angle) * spread * seed.x, up * (1.2 + along), sin(angle) * spread * seed.x);
        colour = mix(vec3(0.85, 0.93, 1.0), vec3(0.4, 0.55, 1.0), u) * smoothstep(0.0, 0.05, u) * (1.0 - u) * 1.4 * uDisc3.y;
        if (uMode.z < 0.01) colour = vec3(0.0);
        size = 1.2 + 1.6 * seed.y;
    }

    float depth = dot(position - uEye.xyz, uFwd.xyz);
    float nearness = smoothstep(-0.9, 0.9, uFwd.w - depth);
    alpha *= uMode.y > 0.5 ? nearness : 1.0 - nearness;
    vColour = colour * alpha;
    vec2 corner = kCorners[gl_VertexID % 6];
    vQuad = corner;
    vec4 clip = uViewProj * vec4(position, 1.0);
    if (alpha < 0.003 || dot(colour, colour) <= 0.0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    // The dot's radius grows with the picture, plus 0.8 px of a 720-row picture; below 720 rows a dot
    // is drawn at least 0.8 px across with the light of its true size (the fixed 0.8 px made the
    // dots of a small picture cover several times their share of it).
    float pixels = size * uEye.w * 12.0 / max(0.5, depth) + 0.8 * pictureUnit();
    float drawn = max(pixels, 0.8);
    vColour *= pixels * pixels / (drawn * drawn);
    clip.xy += corner * drawn * uResolution.zw * clip.w;
    gl_Position = clip;
}
