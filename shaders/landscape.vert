// Spectral terrain: vertex v of instance i is column v / 2 of grid row i + (v mod 2); each row reads
// an older row of the spectrum history, scrolling smoothly between rows.
layout(location = 0) uniform mat4 uViewProj;
layout(location = 1) uniform vec4 uTerrain;  // height scale, lift, cover share, brightness

out vec2 vGrid;    // u across (band), w from front (now) to back
out float vHeight;

float heightSample(float band, float age) {
    return clamp((historyAt(clamp(band, 0.0, 1.0), clamp(age, 0.0, uExtra.z - 1.0)) - 0.1) / 0.9, 0.0, 1.0);
}

void main() {
    int column = gl_VertexID / 2;
    int row = gl_InstanceID + (gl_VertexID & 1);
    float u = float(column) / 127.0;
    float w = float(row) / 95.0;
    float age = w * 94.0 + 1.0 - uExtra.x;
    float c = heightSample(u, age);
    float neighbours = heightSample(u - 1.0 / 127.0, age) + heightSample(u + 1.0 / 127.0, age) +
                       heightSample(u, age - 1.0) + heightSample(u, age + 1.0);
    float h = mix(c, (4.0 * c + neighbours) / 8.0, 0.6);
    h = h * h * (1.6 - 0.6 * h);
    vec3 position = vec3((u - 0.5) * 13.0, -1.4 + h * uTerrain.x * (1.0 - 0.55 * w) + uTerrain.y, (0.5 - w) * 9.0);
    vGrid = vec2(u, w);
    vHeight = h;
    gl_Position = uViewProj * vec4(position, 1.0);
}
