// Calls a function that no stage defines, so compiling succeeds and linking fails.
out vec4 fragColor;

float nowhere(float x);

void main() {
    fragColor = vec4(nowhere(0.5), 0.0, 0.0, 1.0);
}
