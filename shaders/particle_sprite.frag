// The light of particle_draw.frag; a point sprite finds its place along and across the streak from
// the fragment's window position.
layout(location = 5) uniform int uPass;
in vec2 vLocal;
flat in vec2 vTail;
flat in vec2 vDir;
flat in vec3 vColor;
flat in float vLength;
flat in float vWidth;
out vec4 fragColor;

void main() {
    vec2 local = uPass == 1 ? streakLocal(gl_FragCoord.xy, vTail, vDir) : vLocal;
    vec2 nearest = vec2(clamp(local.x, 0.0, vLength), 0.0);
    float d = length(local - nearest) / vWidth;
    if (d > 1.5) discard;
    fragColor = vec4(vColor * exp(-2.2 * d * d), 1.0);
}
