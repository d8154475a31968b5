// Voxel flight: a column as a vertical quad turned to the camera hanging from its top, or a spark as a
// small square; both fade into the horizon colour with the distance.
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aVel;
layout(location = 2) in vec4 aColor;

layout(location = 0) uniform mat4 uViewProj;
layout(location = 4) uniform vec3 uCamPos;
layout(location = 5) uniform vec3 uCamRight;
layout(location = 6) uniform int uKind;  // 0 columns, 1 sparks
layout(location = 7) uniform int uGridN;
layout(location = 8) uniform float uSpacing0;

out vec3 vColour;
out vec2 vQuad;  // -1..1 over a spark's square

void main() {
    int corner = gl_VertexID % 6;
    vec2 c = vec2(corner == 1 || corner == 2 || corner == 4 ? 1.0 : -1.0,
                  corner == 2 || corner == 4 || corner == 5 ? 1.0 : -1.0);
    vQuad = c;
    if (aPos.w <= 0.0) {
        vColour = vec3(0.0);
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec3 p;
    if (uKind == 0) {
        int level = gl_InstanceID / max(uGridN * uGridN, 1);
        float half_ = 0.56 * uSpacing0 * exp2(float(level));
        p = aPos.xyz + uCamRight * half_ * c.x;
        if (c.y < 0.0) p.y -= aColor.w;
    } else {
        p = aPos.xyz + (uCamRight * c.x + vec3(0.0, c.y, 0.0)) * aColor.w;
    }
    float fog = 1.0 - exp(-pow(length(p - uCamPos) / 80.0, 1.7));
    vColour = uKind == 0 ? mix(aColor.rgb, voxelFogColor(), fog) : aColor.rgb * (1.0 - fog);
    gl_Position = uViewProj * vec4(p, 1.0);
}
