// Fails to compile unless each simulation stage asks for the GLSL version its context accepts:
// 4.30 for compute (switched on for any OpenGL 4.3 context), 4.10 for transform feedback.
#if defined(VELM_COMPUTE) && __VERSION__ != 430
#error the compute stage must ask for GLSL 4.30
#endif
#if defined(VELM_TRANSFORM) && __VERSION__ != 410
#error the transform-feedback stage must ask for GLSL 4.10
#endif

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    particles[i].pos.w -= uSim.x;
}
