in float vSide;
in float vT;
flat in int vLayer;
flat in float vLight;
out vec4 fragColor;

void main() {
    float a = abs(vSide);
    vec3 colour = palette(vT);
    float v;
    if (vLayer == 0) {
        v = pow(max(1.0 - a, 0.0), 2.5) * 0.3 * uEnergy.w;  // a may pass 1 by a rounding at the edge
    } else if (vLayer == 1) {
        v = 1.0 - smoothstep(0.35, 1.0, a);
        colour = mix(colour, vec3(1.0), 0.35);
    } else {
        v = (1.0 - a) * (1.0 - a) * 0.1;
    }
    float ends = smoothstep(0.0, 0.06, vT) * smoothstep(1.0, 0.94, vT);
    fragColor = vec4(colour * v * ends * vLight * (1.0 + 0.3 * uTime.z), 1.0);
}
