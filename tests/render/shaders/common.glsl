// Test stand-in for the program's frame header: the frame block and the audio samplers the
// simulation header needs, with the program's bindings.
layout(std140, binding = 0) uniform FrameBlock {
    vec4 uResolution;
    vec4 uTime;
    vec4 uEnergy;
    vec4 uColorA;
    vec4 uColorB;
    vec4 uColorC;
    ivec4 uCounts;
    vec4 uExtra;
    vec4 uView;
    vec4 uFx;
    vec4 uVoice;
    vec4 uVoiceColor;
    vec4 uStereo;
    vec4 uDyn;
    vec4 uDyn2;
    vec4 uCoverInfo;
};

layout(binding = 0) uniform sampler1D uSpectrum;
layout(binding = 11) uniform sampler2D uCoverArt;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;
