// Mandelbulb: a ray-marched power fractal in bulb space (the camera comes in already transformed),
// coloured from an orbit trap, with a beat band running outward over the skin, treble sparkles and a
// glow from near misses over a sparse star sky.
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(location = 0) uniform vec4 uEye;    // eye (bulb space), tan of half the field of view
layout(location = 1) uniform vec4 uRight;  // right, size of one target pixel at distance 1
layout(location = 2) uniform vec4 uUp;     // up, march step limit
layout(location = 3) uniform vec4 uFwd;    // forward, iteration count
layout(location = 4) uniform vec4 uShape;  // power, Julia share, hue, narrowing
layout(location = 5) uniform vec4 uJulia;  // Julia constant, glow strength
layout(location = 6) uniform vec4 uLight;  // direction toward the light, brightness
layout(location = 7) uniform vec4 uPulse;  // band radius, band strength, sparkle, flash

const float kBound = 1.3;

// Distance estimate with the orbit trap (min |x|, |y|, |z|, z.z over the iterates).
float bulbDE(vec3 p, out vec4 trap) {
    vec3 z = p;
    float r = length(z);
    float dr = 1.0;
    float power = uShape.x;
    vec3 c = mix(p, uJulia.xyz, uShape.y);
    trap = vec4(abs(z), dot(z, z));
    int limit = int(min(10.0, uFwd.w));
    for (int i = 0; i < 10; ++i) {
        if (i >= limit || r >= 2.0) break;
        float theta = acos(clamp(z.z / max(r, 1e-6), -1.0, 1.0)) * power;
        float phi = atan(z.y, z.x) * power;
        dr = power * pow(r, power - 1.0) * dr + (1.0 - uShape.y);
        float zr = pow(r, power);
        z = zr * vec3(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta)) + c;
        r = length(z);
        trap = min(trap, vec4(abs(z), dot(z, z)));
    }
    if (r < 2.0) return 0.0;
    return 0.5 * log(r) * r / max(dr, 1e-6);
}

float bulbDE(vec3 p) {
    vec4 trap;
    return bulbDE(p, trap);
}

// The palette walked as a triangle wave, so values beyond 1 turn back instead of jumping.
vec3 tone(float x) {
    return palette(1.0 - abs(1.0 - 2.0 * fract(x / 2.0)));
}

float cellHash(vec3 cell) {
    return fract(sin(dot(cell, vec3(127.1, 311.7, 74.7))) * 43758.5453);
}

vec3 stars(vec3 dir) {
    vec3 p = dir * 160.0;
    vec3 cell = floor(p);
    float h = cellHash(cell);
    if (h < 0.985) return vec3(0.0);
    vec3 centre = cell + 0.5 + 0.3 * (vec3(cellHash(cell + 1.7), cellHash(cell + 5.3), cellHash(cell + 9.1)) * 2.0 - 1.0);
    float d = length(p - centre);
    float twinkle = 0.6 + 0.4 * sin(uTime.x * (1.0 + 3.0 * h) + 40.0 * h);
    return vec3(0.75, 0.8, 1.0) * smoothstep(0.32, 0.0, d) * (h - 0.985) * 40.0 * twinkle;
}

vec3 normalAt(vec3 p, float e) {
    const vec2 k = vec2(1.0, -1.0);
    return normalize(k.xyy * bulbDE(p + k.xyy * e) + k.yyx * bulbDE(p + k.yyx * e) +
                     k.yxy * bulbDE(p + k.yxy * e) + k.xxx * bulbDE(p + k.xxx * e));
}

void main() {
    vec2 ndc = vUv * 2.0 - 1.0;
    float aspect = uResolution.x * uResolution.w;
    vec3 ro = uEye.xyz;
    vec3 rd = normalize(uFwd.xyz + uRight.xyz * ndc.x * uEye.w * aspect + uUp.xyz * ndc.y * uEye.w);

    float glowAmount = 0.0;
    float b = dot(ro, rd);
    float c = dot(ro, ro) - kBound * kBound;
    float disc = b * b - c;
    bool hit = false;
    float t = 0.0;
    float steps = 0.0;
    vec4 trap = vec4(1.0);
    if (disc > 0.0) {
        float root = sqrt(disc);
        float exitT = -b + root;
        t = max(0.0, -b - root);
        int limit = int(min(128.0, uUp.w));
        for (int i = 0; i < 128 && exitT > 0.0; ++i) {
            if (i >= limit) break;
            vec4 trapHere;
            float d = bulbDE(ro + rd * t, trapHere);
            steps += 1.0;
            if (d < uRight.w * t * 0.9 + 1e-5) {
                hit = true;
                trap = trapHere;
                break;
            }
            glowAmount += exp(-40.0 * d) * 0.012;
            t += 0.9 * d;
            if (t > exitT) break;
        }
    }
    vec3 glow = tone(uShape.z + 0.55) * glowAmount * uJulia.w * (1.0 + 0.8 * uPulse.w + 0.6 * uPulse.y);

    if (!hit) {
        vec3 sky = 0.5 * stars(rd);
        fragColor = vec4(sky + glow * uLight.w, 1.0);
        return;
    }

    vec3 p = ro + rd * t;
    vec3 n = normalAt(p, max(uRight.w * t, 1e-4));
    float trapR = sqrt(trap.w);
    float shade = clamp(1.6 * trapR, 0.0, 1.0);
    float seam = clamp(3.0 * min(trap.x, min(trap.y, trap.z)), 0.0, 1.0);
    vec3 albedo = tone(uShape.z + 0.28 + shade * mix(0.75, 0.25, uShape.w) + 0.14 * seam);
    float luma = dot(albedo, vec3(0.299, 0.587, 0.114));
    albedo = max(mix(vec3(luma), albedo, 1.45), 0.0);

    vec3 l = normalize(uLight.xyz);
    float diffuse = max(dot(n, l), 0.0) * 1.15;
    float fill = max(dot(n, -vec3(l.x, -l.y, l.z)), 0.0) * 0.25;
    vec3 halfway = normalize(l - rd);
    float specular = pow(max(dot(n, halfway), 0.0), 48.0) * 0.6;
    vec3 rim = pow(1.0 - max(dot(n, -rd), 0.0), 3.0) * 0.4 * tone(uShape.z + 0.6);
    float occlusion = clamp(1.0 - 1.4 * steps / uUp.w, 0.0, 1.0) * mix(0.45, 1.0, clamp(1.4 * trapR, 0.0, 1.0));
    vec3 colour = albedo * (0.035 + diffuse + fill) * occlusion * occlusion + specular * occlusion + rim * occlusion;

    colour += exp(-24.0 * abs(length(p) - uPulse.x)) * uPulse.y * tone(uShape.z + 0.35 + 0.2 * shade) * 2.2;

    vec3 sparkCell = floor(p * 90.0);
    if (cellHash(sparkCell + floor(uTime.x * 14.0)) >= 0.993) {
        colour += vec3(1.0) * uPulse.z * smoothstep(0.4, 0.8, shade) * shade * 2.5;
    }

    colour *= 1.0 + 0.45 * uPulse.w;
    colour = mix(colour, 0.5 * glow, 0.6 * (1.0 - exp(-0.35 * t)));
    fragColor = vec4((colour + glow) * uLight.w, 1.0);
}
