// A compile error in line 12 of this file.
out vec4 fragColor;

void main() {
    float a = 1.0;
    float b = 2.0;
    float c = a + b;
    float d = c * 2.0;
    float e = d - a;
    float f = e / b;
    float g = f + c;
    fragColor = vec4(g, undeclaredName, 0.0, 1.0);
}
