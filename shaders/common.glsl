// Frame header of every shader stage: the per-frame uniform block, the audio textures and the small
// functions all modes share (history, stereo access, view, cover, palette, hashes, noise, projection).

layout(std140, binding = 0) uniform FrameBlock {
    vec4 uResolution;   // scene width, height, 1/width, 1/height
    vec4 uTime;         // time, particle travel, beat pulse, level
    vec4 uEnergy;       // bass, mid, treble, glow
    vec4 uColorA;
    vec4 uColorB;
    vec4 uColorC;       // w: colour cycling on
    ivec4 uCounts;      // bands, waveform samples, mirror bars, star particles
    vec4 uExtra;        // history fraction, newest history row, history rows, spin
    vec4 uView;         // yaw, pitch, zoom
    vec4 uFx;           // drop flash, intensity
    vec4 uVoice;        // level, syllable pulse, pitch, presence
    vec4 uVoiceColor;   // rgb colour, w phase
    vec4 uStereo;       // left and right needle
    vec4 uDyn;          // build-up, calm, impact, outro
    vec4 uDyn2;         // pre-drop, relative energy, treble onsets, impact now
    vec4 uCoverInfo;    // visibility, aspect, backdrop strength, mode builds the cover in
};

layout(binding = 0) uniform sampler1D uSpectrum;     // r band, g peak
layout(binding = 1) uniform sampler1D uWaveform;     // 512 samples
layout(binding = 2) uniform sampler2D uHistory;      // 128 x 96: r mono, g left, b right
layout(binding = 8) uniform sampler1D uSpectrumLR;   // rg left band and peak, ba right
layout(binding = 9) uniform sampler1D uWaveformLR;   // r left, g right
layout(binding = 11) uniform sampler2D uCoverArt;    // rows top to bottom

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

// age 0 is the newest row.
vec4 historyTexel(float band, float age) {
    float rows = uExtra.z;
    float row = mod(uExtra.y - age + rows, rows);
    return textureLod(uHistory, vec2(band, (row + 0.5) / rows), 0.0);
}

float historyAt(float band, float age) {
    return historyTexel(band, age).r;
}

float historySide(float band, float age, float right) {
    vec4 h = historyTexel(band, age);
    return mix(h.g, h.b, right);
}

vec2 spectrumSide(float t, float right) {
    vec4 s = textureLod(uSpectrumLR, t, 0.0);
    return mix(s.rg, s.ba, right);
}

vec2 spectrumSideAt(int band, float right) {
    vec4 s = texelFetch(uSpectrumLR, band, 0);
    return mix(s.rg, s.ba, right);
}

float waveformSide(int i, float right) {
    vec2 w = texelFetch(uWaveformLR, i, 0).rg;
    return mix(w.r, w.g, right);
}

mat2 viewRotation() {
    float c = cos(uView.x);
    float s = sin(uView.x);
    return mat2(c, s, -s, c);
}

vec2 viewApply2D(vec2 p) {
    return viewRotation() * p * uView.z;
}

vec2 viewInverse2D(vec2 p) {
    return transpose(viewRotation()) * p / uView.z;
}

// A pixel of a 720-row picture in this picture's pixels (1 from 720 rows on): glows and line widths
// that are set in pixels take it, so a small window, or the picture scaled down for speed, shows the
// same picture smaller and not one whose glows cover a larger share of it.
float pictureUnit() {
    return min(uResolution.y / 720.0, 1.0);
}

// A Gaussian line exp(-d^2 / w^2) of half width w = w0 + `pixels` pixels of a 720-row picture (d and
// w0 in picture heights, px a pixel of this picture in them). Below 720 rows it is drawn at least
// `pixels` of this picture's pixels wide with the light of its true width, so that it covers the
// share of the picture it covers at 720 rows.
float pictureLine(float d, float w0, float pixels, float px) {
    float w = w0 + pixels * px * pictureUnit();
    float drawn = max(w, pixels * px);
    return exp(-d * d / (drawn * drawn)) * (w / drawn);
}

vec2 viewPixel(vec2 pix) {
    vec2 half_ = 0.5 * uResolution.xy;
    return half_ + viewApply2D(pix - half_);
}

vec3 viewOrbit(vec3 p) {
    float cy = cos(uView.x);
    float sy = sin(uView.x);
    p = vec3(p.x * cy + p.z * sy, p.y, -p.x * sy + p.z * cy);
    float cp = cos(uView.y);
    float sp = sin(uView.y);
    return vec3(p.x, p.y * cp - p.z * sp, p.y * sp + p.z * cp);
}

// The cover fills an area of the given aspect; the overhang is cut off. Rows top to bottom.
vec2 coverFit(vec2 uv, float areaAspect) {
    float a = max(uCoverInfo.y, 0.01);
    vec2 scale = areaAspect > a ? vec2(1.0, a / areaAspect) : vec2(areaAspect / a, 1.0);
    vec2 c = (uv - 0.5) * scale + 0.5;
    return vec2(c.x, 1.0 - c.y);
}

vec3 coverAt(vec2 uv, float lod) {
    return textureLod(uCoverArt, clamp(uv, 0.0, 1.0), lod).rgb;
}

vec3 coverSoft(vec2 uv, float lod) {
    float px = exp2(lod) / max(float(textureSize(uCoverArt, 0).x), 1.0);
    return 0.4 * coverAt(uv, lod)
         + 0.15 * (coverAt(uv + vec2(px, 0.0), lod) + coverAt(uv - vec2(px, 0.0), lod)
                 + coverAt(uv + vec2(0.0, px), lod) + coverAt(uv - vec2(0.0, px), lod));
}

float coverOwn() {
    return uCoverInfo.x * uCoverInfo.w;
}

// The cover as a disc in the sky around `centre` (unit directions): rgb colour, a mask.
vec4 coverSkyDisc(vec3 dir, vec3 centre, float radius) {
    float facing = dot(dir, centre);
    if (facing <= 0.0) return vec4(0.0);
    vec3 side = normalize(cross(vec3(0.0, 1.0, 0.0), centre));
    vec3 up = cross(centre, side);
    vec2 q = vec2(dot(dir, side), dot(dir, up)) / facing / radius;
    float mask = smoothstep(1.0, 0.94, length(q));
    vec3 colour = coverAt(coverFit(0.5 * q + 0.5, 1.0), 0.0);
    return vec4(colour, mask);
}

vec3 palette(float t) {
    if (uColorC.w > 0.5) {
        t = fract(0.999 * t + 0.02 * uTime.x) * 3.0;
        if (t < 1.0) return mix(uColorA.rgb, uColorB.rgb, smoothstep(0.0, 1.0, t));
        if (t < 2.0) return mix(uColorB.rgb, uColorC.rgb, smoothstep(1.0, 2.0, t));
        return mix(uColorC.rgb, uColorA.rgb, smoothstep(2.0, 3.0, t));
    }
    t = clamp(t, 0.0, 1.0);
    if (t < 0.5) return mix(uColorA.rgb, uColorB.rgb, 2.0 * t);
    return mix(uColorB.rgb, uColorC.rgb, 2.0 * t - 1.0);
}

float hash11(float p) {
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}

vec3 hash31(float p) {
    vec3 p3 = fract(vec3(p) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.xxy + p3.yzz) * p3.zyx);
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// A window position seen from a streak's tail: pixels along the streak (unit direction dir), across it.
vec2 streakLocal(vec2 pixel, vec2 tail, vec2 dir) {
    vec2 q = pixel - tail;
    return vec2(dot(q, dir), dot(q, vec2(-dir.y, dir.x)));
}

#ifdef VELM_VERTEX
// One particle of a ParticleBuffer drawn without instancing: the records as a buffer texture of three
// texels each (position, velocity, colour); quads are vertices 4k .. 4k + 3 of particle k.
struct ParticleRecord {
    vec4 pos;
    vec4 vel;
    vec4 color;
};

ParticleRecord particleRecord(samplerBuffer records, int k) {
    return ParticleRecord(texelFetch(records, 3 * k), texelFetch(records, 3 * k + 1), texelFetch(records, 3 * k + 2));
}

// A particle streak of half width `width` and `len` pixels from tail to head: the width it is drawn
// with (at least 0.8 px, a thinner one with the energy of its true width) and its energy, times
// width / (width + 0.4 len) so that long streaks get no brighter.
vec2 streakWidthEnergy(float width, float len) {
    float energy = 1.0;
    if (width < 0.8) {
        energy = width * width / 0.64;
        width = 0.8;
    }
    return vec2(width, energy * width / (width + 0.8 * 0.5 * len));
}

// The light of a streak of unit energy: its Gaussian exp(-2.2 d^2) of the distance to the capsule,
// in widths and cut at 1.5 of them, summed over the picture.
float streakArea(float width, float len) {
    return width * (1.1928 * len + 1.4179 * width);
}

// The drawn width and energy of a streak (width and length in this picture's pixels). Below 720
// rows it gives the light of the same streak in a 720-row picture, scaled with the picture: the
// 0.8 px floor is a larger share of a small picture, and by the length's share of that floor the
// small picture's streaks came out darker (a fifth in the flow at 180 rows).
vec2 streakShape(float width, float len) {
    vec2 drawn = streakWidthEnergy(width, len);
    float unit = pictureUnit();
    if (unit >= 1.0) return drawn;
    vec2 large = streakWidthEnergy(width / unit, len / unit);
    float light = large.y * streakArea(large.x, len / unit) * unit * unit;
    return vec2(drawn.x, light / streakArea(drawn.x, len));
}

// Whether a capsule (centre in window pixels, length between its end points, radius reach) is drawn
// cheaper as one point sprite of side length + 2 reach than as a quad: when it is short, the sprite
// is within the driver's largest point size `limit`, and its centre is on the picture, since a point
// whose centre is off the picture is dropped whole.
bool pointSpriteFits(vec2 centre, float len, float reach, float limit) {
    return len <= 4.0 * reach && len + 2.0 * reach + 1.0 <= limit && all(greaterThanEqual(centre, vec2(0.0)))
        && all(lessThan(centre, uResolution.xy));
}
#endif

#ifdef VELM_FRAGMENT
vec3 dither(vec3 c) {
    return c + (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
}

// The first bloom level keeps only what is brighter than the threshold, with a soft knee; a
// threshold of 0 keeps everything.
vec3 bloomThreshold(vec3 colour, float threshold) {
    if (threshold <= 0.0) return colour;
    float b = max(colour.r, max(colour.g, colour.b));
    float knee = 0.5 * threshold;
    float s = clamp(b - threshold + knee, 0.0, 2.0 * knee);
    s = s * s / (4.0 * knee + 0.0001);
    return colour * (max(s, b - threshold) / max(b, 0.0001));
}

// Bloom up-sampling (dual Kawase): four axis samples one source texel away (weight 1) and four
// diagonal ones half a texel away (weight 2).
vec3 bloomUpSample(sampler2D source, vec2 uv, vec2 texel) {
    vec2 h = 0.5 * texel;
    vec3 sum = texture(source, uv + vec2(-texel.x, 0.0)).rgb;
    sum += texture(source, uv + vec2(texel.x, 0.0)).rgb;
    sum += texture(source, uv + vec2(0.0, -texel.y)).rgb;
    sum += texture(source, uv + vec2(0.0, texel.y)).rgb;
    sum += 2.0 * texture(source, uv + vec2(-h.x, -h.y)).rgb;
    sum += 2.0 * texture(source, uv + vec2(h.x, -h.y)).rgb;
    sum += 2.0 * texture(source, uv + vec2(-h.x, h.y)).rgb;
    sum += 2.0 * texture(source, uv + vec2(h.x, h.y)).rgb;
    return sum / 12.0;
}

// bloomUpSample where the target is exactly twice the source's size, in four taps. A target pixel's
// centre lies a quarter of a source texel before (even pixels) or after (odd) the nearest source
// texel's centre; along each axis the eight taps then weigh the four source texels around it
// (1, 17, 23, 7) / 48, mirrored on odd pixels. Two bilinear taps per axis give exactly those weights:
// 3/8 at 29/36 of a texel on the far side and 5/8 at 29/60 of a texel towards the nearest centre.
// The eight taps' 2-D weights do not factor into the two axes; the product of the axes' weights is
// within 0.032 of each of them.
vec3 bloomUpSampleDouble(sampler2D source, vec2 uv, vec2 texel) {
    vec2 side = step(0.5, fract(gl_FragCoord.xy * 0.5)) * 2.0 - 1.0;  // -1 even, +1 odd pixels
    vec2 far = uv + side * (29.0 / 36.0) * texel;
    vec2 near = uv - side * (29.0 / 60.0) * texel;
    vec3 sum = 9.0 * texture(source, far).rgb + 25.0 * texture(source, near).rgb;
    sum += 15.0 * (texture(source, vec2(far.x, near.y)).rgb + texture(source, vec2(near.x, far.y)).rgb);
    return sum / 64.0;
}

// The composite's beat kick: how far the picture zooms in on a beat and a drop flash.
float compositeKick(float beatFx) {
    return beatFx * (0.012 * uTime.z * uTime.z + 0.05 * uFx.x * uFx.x);
}

// Where the composite reads the scene for a pixel at uv: zoomed in about the centre by the kick.
vec2 compositeKickedUv(vec2 uv, float beatFx) {
    return 0.5 + (uv - 0.5) * (1.0 - compositeKick(beatFx));
}

// The inverse: the pixel whose kicked place is uv (bloom_fold.frag stores the background there).
vec2 compositeUnkickedUv(vec2 uv, float beatFx) {
    return 0.5 + (uv - 0.5) / (1.0 - compositeKick(beatFx));
}

// What the pass into bloom level 1 stores (bloom_fold.frag): the up-sampled bloom and the streak
// times the bloom strength and the mode fade (scale), plus the background at the pixel's unkicked
// place, since the composite reads level 0 at the kicked one.
vec4 bloomFold(vec3 upSampled, sampler2D streak, sampler2D background, vec2 uv, float scale, float beatFx) {
    vec3 glow = upSampled + texture(streak, uv).rgb;
    return vec4(glow * scale + texture(background, compositeUnkickedUv(uv, beatFx)).rgb, 1.0);
}

// The scene with its colour fringes: red and blue read a little inwards and outwards of green.
vec3 compositeFringedScene(sampler2D source, vec2 uv, float beatFx) {
    vec2 off = (uv - 0.5) * beatFx * (0.0012 + 0.0045 * uTime.z + 0.012 * uFx.x);
    return vec3(texture(source, uv - off).r, texture(source, uv).g, texture(source, uv + off).b);
}

// The blurred cover behind the picture (black without one), only where the faded scene is dark.
vec3 compositeBackdrop(sampler2D backdrop, vec2 uv, vec3 fadedScene) {
    float luma = dot(fadedScene, vec3(0.2126, 0.7152, 0.0722));
    return texture(backdrop, uv).rgb * (1.0 - smoothstep(0.03, 0.45, luma));
}

// The end of every composite variant: the soft tone map (colours above 0.75 approach 1, keeping
// their hue), the vignette, grain that changes every frame, the overall brightness, and the dither to
// eight bits. Below full resolution this runs at the scene's size and the picture is scaled up after.
vec4 compositeEnd(vec3 col, vec2 uv, float brightness) {
    const float k = 0.75;
    float m = max(col.r, max(col.g, col.b));
    if (m > k) col *= (k + (1.0 - k) * (1.0 - exp(-(m - k) / (1.0 - k)))) / m;
    vec2 p = uv - 0.5;
    p.x *= uResolution.x * uResolution.w;
    col *= 1.0 - 0.55 * smoothstep(0.35, 1.05, length(p));
    col += (hash21(gl_FragCoord.xy + fract(uTime.x) * 113.0) - 0.5) * 0.012;
    col *= brightness;
    return vec4(dither(col), 1.0);
}
#endif

vec3 voxelFogColor() {
    return mix(palette(0.8), vec3(1.0, 0.72, 0.55), 0.3) * 0.3 + vec3(0.02, 0.02, 0.04);
}

// Camera space (z < 0 in front) of a scene point seen from an orbit around the origin.
vec3 orbitView(vec3 p, float distance, float basePitch) {
    float yaw = 0.3 * uExtra.w + uView.x;
    float pitch = basePitch + uView.y;
    float cy = cos(yaw);
    float sy = sin(yaw);
    p = vec3(p.x * cy - p.z * sy, p.y, p.x * sy + p.z * cy);
    float cp = cos(pitch);
    float sp = sin(pitch);
    p = vec3(p.x, p.y * cp - p.z * sp, p.y * sp + p.z * cp);
    return p - vec3(0.0, 0.0, distance / uView.z);
}

// Clip position of a camera-space point: about 55 degrees vertical field of view.
vec4 perspective(vec3 v) {
    const float f = 1.9;
    float aspect = uResolution.x * uResolution.w;
    return vec4(v.x * f / aspect, v.y * f, -0.01 * v.z - 0.02, -v.z);
}
