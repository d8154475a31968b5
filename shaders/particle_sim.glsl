// Shared header of every particle simulation: the particle record, the simulation block, the frame a
// simulation runs in (a compute shader, or a vertex shader whose outputs transform feedback captures)
// and the random numbers. Comes after common.glsl, so the frame block and the audio textures are seen.
// A simulation is written once as a compute shader: its own index is `uint i = gl_GlobalInvocationID.x`,
// it reads and writes its particle only as particles[i] and only reads other particles; one that reads
// other particles steps from one buffer into another (VELM_PING_PONG), the others in place.
// The 2-D simulations place y from -0.5 (bottom) to +0.5 (top) and x on the same scale (plus or minus
// aspect() / 2), so circles stay round on wide pictures.

struct Particle {
    vec4 pos;    // xyz position; w remaining lifetime in seconds (0 or less: invisible)
    vec4 vel;    // xyz velocity per second; w lifetime at birth
    vec4 color;  // rgb colour (may exceed 1); w size in pixels at a picture height of 1080
};

layout(std140, binding = 1) uniform SimBlock {
    vec4 uSim;              // x step time, y simulation time, z beat push, w free
    ivec4 uSimCounts;       // x particle count, y explosions, z restart flag, w random seed of the step
    vec4 uSimParams;        // per simulation
    vec4 uBurst[8];         // fireworks: xy place, z strength, w hue
    ivec4 uBurstRange[8];   // fireworks: x first particle, y count, z kind
    vec4 uSimParams2;       // per simulation
};

#ifdef VELM_COMPUTE
layout(local_size_x = 256) in;
layout(std430, binding = 0) buffer ParticleBlock {
    Particle particles[];
};
#endif

#ifdef VELM_PING_PONG
// A simulation that reads other particles steps from the particles of the step before (binding 2) into
// ParticleBlock: in place, a read would see a particle that another invocation may or may not have
// moved already. Every particle of the dispatch is written, an early return leaving it unchanged.
layout(std430, binding = 2) readonly buffer ParticleSource {
    Particle previousParticles[];
};

Particle gParticle;  // this invocation's particle

Particle particleAt(uint j) {
    return previousParticles[j];
}

Particle particleAt(int j) {
    return previousParticles[j];
}

void simMain();

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= uint(particles.length())) return;
    gParticle = previousParticles[index];
    simMain();
    particles[index] = gParticle;
}
#endif

#ifdef VELM_TRANSFORM
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aVel;
layout(location = 2) in vec4 aColor;
out vec4 tfPos;
out vec4 tfVel;
out vec4 tfColor;
layout(binding = 7) uniform samplerBuffer uParticleSource;

Particle gParticle;  // this vertex's particle; an early return leaves it unchanged

Particle particleAt(int j) {
    int t = 3 * j;
    return Particle(texelFetch(uParticleSource, t), texelFetch(uParticleSource, t + 1),
                    texelFetch(uParticleSource, t + 2));
}

Particle particleAt(uint j) {
    return particleAt(int(j));
}

void simMain();

void main() {
    gParticle = Particle(aPos, aVel, aColor);
    simMain();
    tfPos = gParticle.pos;
    tfVel = gParticle.vel;
    tfColor = gParticle.color;
}
#endif

uint pcg(uint v) {
    uint state = v * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

// Top 24 bits only: a float cannot hold 32 and would round the largest values up to 1.0.
float unitFloat(uint v) {
    return float(v >> 8u) * (1.0 / 16777216.0);
}

uint gRandomState;  // per-invocation random stream

void seedRandom(uint index) {
    gRandomState = pcg(index ^ pcg(uint(uSimCounts.w)));
}

float random01() {
    gRandomState = pcg(gRandomState);
    return unitFloat(gRandomState);
}

vec2 randomDisk() {
    float angle = random01() * TAU;
    float radius = sqrt(random01());
    return radius * vec2(cos(angle), sin(angle));
}

vec3 randomSphere() {
    float z = random01() * 2.0 - 1.0;
    float angle = random01() * TAU;
    float r = sqrt(max(1.0 - z * z, 0.0));
    return vec3(r * cos(angle), r * sin(angle), z);
}

// A fixed value per particle and salt: the particle's "personality".
float particleHash(uint index, uint salt) {
    return unitFloat(pcg(index * 7919u + salt));
}

float aspect() {
    return uResolution.x * uResolution.w;
}

float spectrumAt(float band) {
    return textureLod(uSpectrum, clamp(band, 0.0, 1.0), 0.0).r;
}

// Point i of a square grid of side floor(sqrt(n)) on a picture plane facing the camera
// (cam = yaw, pitch, plane height, aspect); uv is the picture position, rows from the top.
// The camera turns by yaw, then pitch, as orbitView does; both are undone here, pitch first.
vec3 coverPlanePoint(uint i, float n, vec4 cam, out vec2 uv) {
    uint side = uint(max(floor(sqrt(n)), 1.0));
    uint k = i % (side * side);
    uv = (vec2(float(k % side), float(k / side)) + 0.5) / float(side);
    vec3 p = vec3((uv.x - 0.5) * cam.z * cam.w, (0.5 - uv.y) * cam.z, 0.7);
    float cp = cos(cam.y);
    float sp = sin(cam.y);
    p = vec3(p.x, p.y * cp + p.z * sp, -p.y * sp + p.z * cp);
    float cy = cos(cam.x);
    float sy = sin(cam.x);
    return vec3(p.x * cy + p.z * sy, p.y, -p.x * sy + p.z * cy);
}
