// A glowing band: brightest along its middle line.
in float vAcross;   // -1..1 across the band
in vec3 vColor;
out vec4 fragColor;

void main() {
    fragColor = vec4(vColor * exp(-2.5 * vAcross * vAcross), 1.0);
}
