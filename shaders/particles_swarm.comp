// Swarm (mode 22): fireflies follow a wandering leader through a curl-noise field in 3-D; a beat
// scatters them from the leader, and each one flickers at its own pace.
float valueNoise3(vec3 p) {
    vec3 c = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * (3.0 - 2.0 * f);
    float n = dot(c, vec3(1.0, 57.0, 113.0));
    float a = mix(hash11(n), hash11(n + 1.0), u.x);
    float b = mix(hash11(n + 57.0), hash11(n + 58.0), u.x);
    float d = mix(hash11(n + 113.0), hash11(n + 114.0), u.x);
    float e = mix(hash11(n + 170.0), hash11(n + 171.0), u.x);
    return mix(mix(a, b, u.y), mix(d, e, u.y), u.z);
}

vec3 potential(vec3 p) {
    return vec3(valueNoise3(p), valueNoise3(p + vec3(31.4, 7.7, 2.9)), valueNoise3(p + vec3(-13.1, 21.3, 47.2)));
}

vec3 curlNoise(vec3 p) {
    const float e = 0.05;
    vec3 dx = potential(p + vec3(e, 0.0, 0.0)) - potential(p - vec3(e, 0.0, 0.0));
    vec3 dy = potential(p + vec3(0.0, e, 0.0)) - potential(p - vec3(0.0, e, 0.0));
    vec3 dz = potential(p + vec3(0.0, 0.0, e)) - potential(p - vec3(0.0, 0.0, e));
    return vec3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x) / (2.0 * e);
}

// The fireflies keep to a ball about the middle that the camera sees whole (a point 1.2 from the
// middle is at most 0.48 of the picture's height from its centre, however the view turns): from
// kRoomInner on a pull back grows, and a firefly past kRoomLimit is reborn beside the leader. Without
// it the curl field carried stragglers up to 4 away, and the haze they made ran out of the picture.
const float kRoomInner = 0.8;
const float kRoomLimit = 1.2;

vec3 roomFence(vec3 p) {
    float r = length(p);
    return r > 1e-4 ? -p / r * 2.5 * smoothstep(kRoomInner, kRoomLimit, r) : vec3(0.0);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uSimCounts.x)) return;
    seedRandom(i);
    Particle p = particles[i];
    float h = uSim.x;
    float t = uSim.y;
    vec3 leader = uSimParams.xyz;
    bool invalid = any(isnan(p.pos)) || any(isinf(p.pos)) || any(isnan(p.vel)) || any(isinf(p.vel));
    if (uSimCounts.z != 0 || invalid || distance(p.pos.xyz, leader) > 4.0 || length(p.pos.xyz) > kRoomLimit) {
        p.pos = vec4(leader + randomSphere() * 0.6 * random01(), 1.0);
        p.vel = vec4(0.0, 0.0, 0.0, 1.0);
    }
    float personality = particleHash(i, 31u);
    vec3 toLeader = leader - p.pos.xyz;
    float dist = length(toLeader);
    vec3 pull = dist > 1e-4 ? toLeader / dist : vec3(0.0);
    vec3 desired = (curlNoise(1.3 * p.pos.xyz + 0.12 * t) * (0.55 + 0.3 * personality)
                    + pull * (0.6 + 0.8 * smoothstep(0.6, 2.0, dist)) + roomFence(p.pos.xyz)) * uSimParams.w;
    p.vel.xyz += (desired - p.vel.xyz) * (1.0 - exp(-2.5 * h));
    if (uSim.z > 0.0) p.vel.xyz -= pull * uSim.z * (0.5 + random01());
    p.pos.xyz += p.vel.xyz * h;
    p.pos.w = 1.0;

    float speed = length(p.vel.xyz);
    float s = spectrumAt(personality);
    float flicker = 0.6 + 0.4 * sin(t * (3.0 + 5.0 * personality) + 40.0 * personality);
    vec3 colour = palette(0.2 + 0.5 * personality + 0.25 * clamp(speed, 0.0, 1.0)) * (0.35 + 1.4 * s * s) * flicker;
    p.color = vec4(colour, 1.0 + 1.2 * personality);
    particles[i] = p;
}
