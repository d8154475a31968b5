// Horizon terrain: a grid of 97 columns and 64 rows whose heights are the spectrum history, bass next
// to the road and highs outside, the left channel on the left; drawn far rows first.
out vec2 vGrid;       // grid coordinates: column / 2, row
out float vHeight;
out float vDepth;

void main() {
    int k = gl_InstanceID;
    int column = gl_VertexID / 2;
    int row = (gl_VertexID & 1) == 0 ? 63 - k : 62 - k;
    float u = float(column) / 96.0;
    float x = (2.0 * u - 1.0) * 3.2;
    float side = abs(2.0 * u - 1.0);
    float fraction = uExtra.x;
    float z = 0.55 + (float(row) + fraction) * 0.125;
    float band = clamp((side - 0.08) / 0.92, 0.0, 1.0);
    float value = historySide(band, float(row), x < 0.0 ? 0.0 : 1.0);
    float road = smoothstep(0.06, 0.22, side);
    float hills = 0.08 * valueNoise(vec2(1.3 * x, 0.21 * float(row) + 3.0)) * road;
    float h = (value * value * (0.32 + 0.22 * side) + hills) * road;
    vec2 screen = vec2(0.95 * x / z, 0.95 * (h - 0.62) / z + 0.1);
    screen.y -= 0.5 * uView.y;
    screen = viewApply2D(screen);
    vec2 pixel = 0.5 * uResolution.xy + screen * uResolution.y;
    vGrid = vec2(float(column) / 2.0, float(row) + fraction);
    vHeight = h;
    vDepth = z;
    gl_Position = vec4(pixel * 2.0 / uResolution.xy - 1.0, 0.0, 1.0);
}
