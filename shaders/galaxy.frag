// A star: a soft round spot over its square, -1..1 from the centre to the edges.
flat in vec3 vColor;
out vec4 fragColor;

void main() {
    vec2 q = 2.0 * gl_PointCoord - 1.0;
    fragColor = vec4(vColor * exp(-4.5 * dot(q, q)), 1.0);
}
