// Galaxy: a bulge and two spiral arms of stars turning faster inside; each star's radius picks the
// band it listens to.
// Each star is one point sprite of twice its size: the rasteriser makes the square, so the star's
// work is done once instead of once per corner.
flat out vec3 vColor;

void main() {
    float id = float(gl_VertexID);
    vec3 h = hash31(0.37 * id + 5.0);
    vec3 h2 = hash31(1.91 * id + 17.0);
    bool bulge = gl_VertexID < 900;
    float rad;
    float angle;
    if (bulge) {
        rad = h.x * h.x * 0.16;
        angle = h.y * TAU;
    } else {
        float arm = float(gl_VertexID % 2);
        rad = 0.08 + 0.92 * pow(h.x, 0.75);
        float spread = (h.y + h2.z - 1.0) * (0.25 + 0.55 * rad);
        angle = arm * PI + 7.0 * rad + spread;
    }
    angle += uExtra.w / (0.25 + rad) + uView.x;
    float s = texture(uSpectrum, mix(0.02, 0.98, rad)).r;
    float beat = uTime.z;
    float r = rad * (0.44 + 0.03 * beat) * (1.0 + 0.1 * s) * (1.0 + 0.12 * (h2.x - 0.5));
    vec3 p = vec3(r * cos(angle), (h2.x - 0.5) * 0.04 * (1.0 - rad), r * sin(angle));
    float tilt = clamp(1.05 + uView.y, -1.5, 1.5);
    float y = p.y * cos(tilt) - p.z * sin(tilt);
    float depth = p.y * sin(tilt) + p.z * cos(tilt);
    float perspective = 1.0 / (1.0 + 0.6 * depth);
    vec2 res = uResolution.xy;
    vec2 centre = 0.5 * res + vec2(p.x, y) * perspective * uView.z * res.y;
    bool bright = h2.y > 0.985;
    // The star's radius grows with the picture, plus 0.5 px of a 720-row picture; below 720 rows a
    // star is drawn at least 0.5 px in radius with the light of its true size (the fixed 0.5 px made
    // the stars of a small picture cover several times their share of it).
    float size = ((bright ? 2.4 : 0.55) + 1.1 * s) * perspective * res.y / 900.0 + 0.5 * pictureUnit();
    float drawn = max(size, 0.5);
    vColor = palette(bulge ? 0.05 + 0.2 * h2.z : 0.1 + 0.85 * rad)
           * (bulge ? 0.35 + 0.7 * uEnergy.x : 0.3 + 1.4 * s * s)
           * (bright ? 2.5 : 0.6 + 0.6 * h2.z) * (size * size / (drawn * drawn));
    gl_PointSize = 2.0 * drawn;
    gl_Position = vec4(centre * 2.0 / res - 1.0, 0.0, 1.0);
}
