/*
 * Steers a camera around a fractal and ray-marches the result into a smaller target that is then
 * stretched over the output framebuffer. Each update smooths the music, settles the fractal's
 * shape and rotation, picks a shot and lets springs carry the camera towards it. Only then does it
 * probe the surface and push the camera out, because both steps evaluate the shape of the current
 * frame. Camera and probe work in world units; the distance estimate works in bulb units, 3.4
 * times larger, after rotation into the body's orientation.
 */
#include "scenes/Mandelbulb.h"

#include "core/Log.h"
#include "render/ShaderAssembly.h"
#include "scenes/SceneTarget.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr float kWorldScale = 3.4f;
constexpr float kToBulb = 0.29411763f;  // 1 / 3.4 in single precision
constexpr float kTargetScale = 0.6f;
constexpr float kPi = 3.14159265f;
// In world units, like the camera distance it is compared with.
constexpr float kCollisionGap = 0.12f;

const AudioFrame kQuiet{};

float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 scaled(const Vec3& v, float k) {
    return {v[0] * k, v[1] * k, v[2] * k};
}

Vec3 added(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// Critically damped spring with angular frequency w.
void spring(float& value, float& velocity, float target, float w, float dt) {
    springStep(value, velocity, target, w * w, 2.0f * w, dt);
}

}  // namespace

// The index is the shot number that chooseShot picks. The last column is an angular frequency,
// which spring squares itself; shot 4 has by far the highest, so the pull-back after an impact is
// quick.
const std::array<Mandelbulb::Shot, 5> Mandelbulb::kShots = {{
    {13.0f, 0.35f, 0.04f, 48.0f, 0.5f},
    {9.5f, 0.2f, 0.06f, 46.0f, 0.6f},
    {6.8f, 0.45f, 0.035f, 42.0f, 0.55f},
    {0.35f, 0.25f, 0.012f, 34.0f, 0.42f},
    {15.0f, 0.3f, 0.09f, 54.0f, 2.4f},
}};

// Iterates the point until its radius reaches 2 and turns radius and running derivative into a
// distance. A point that has not escaped within the iteration limit counts as inside and gives 0.
// One that starts at radius 3 skips the loop and gives 0.5 * ln(3) * 3, about 1.65.
float bulbDistance(Vec3 p, const BulbShape& shape) {
    Vec3 z = p;
    float r = std::sqrt(dot(z, z));
    float dr = 1.0f;
    // Blends from the point itself (Mandelbulb) to the fixed Julia constant.
    const Vec3 c = added(p, scaled(added(shape.julia, scaled(p, -1.0f)), shape.juliaMix));
    for (int i = 0; i < shape.iterations && r < 2.0f; ++i) {
        // The floor avoids dividing by zero at the origin, and the clamp keeps rounding from
        // pushing the cosine outside acos's domain.
        const float theta = std::acos(std::clamp(z[2] / std::max(r, 1e-12f), -1.0f, 1.0f)) * shape.power;
        const float phi = std::atan2(z[1], z[0]) * shape.power;
        // Needs the radius from before this step, so it comes ahead of the new z. The added 1 is
        // the derivative of c by the point and fades as c becomes the fixed Julia constant.
        dr = shape.power * std::pow(r, shape.power - 1.0f) * dr + (1.0f - shape.juliaMix);
        const float zr = std::pow(r, shape.power);
        z = added(scaled({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)}, zr), c);
        r = std::sqrt(dot(z, z));
    }
    if (r < 2.0f) return 0.0f;
    return 0.5f * std::log(r) * r / dr;
}

bool Mandelbulb::init() {
    auto built = buildProgram("shaders/fullscreen.vert", "shaders/mandelbulb.frag");
    if (!built) return false;
    program = std::move(*built);
    return true;
}

float Mandelbulb::random() {
    SceneRandom generator(rng);
    const float u = generator.next();
    rng = generator.state;
    return u;
}

// A pure rotation that keeps lengths, so it serves directions and positions alike; positions still
// need kToBulb afterwards.
Vec3 Mandelbulb::toBulb(const Vec3& v) const {
    const float ct = std::cos(tilt);
    const float st = std::sin(tilt);
    const float y = ct * v[1] + st * v[2];
    const float z = ct * v[2] - st * v[1];
    const float cs = std::cos(spin);
    const float ss = std::sin(spin);
    return {cs * v[0] - ss * z, y, ss * v[0] + cs * z};
}

// The tests run in order of priority: an impact holds shot 4 for four seconds, then build-up, then
// calm. With none of these, shots 3 and 4 hand over to 1 at once, while the others run out their
// time and then alternate between 1 and 2.
void Mandelbulb::chooseShot() {
    int wanted = shot;
    if (sinceImpact < 4.0f) {
        wanted = 4;
    } else if (buildUp > 0.35f) {
        wanted = 3;
    } else if (calm > 0.6f) {
        wanted = 0;
    } else if (shot == 3 || shot == 4) {
        wanted = 1;
    } else if (shotTime > shotLength) {
        wanted = shot == 1 ? 2 : 1;
    }
    // Staying in a shot leaves its timer running, so a long calm stretch in shot 0 can end with an
    // immediate change once the calm is over.
    if (wanted == shot) return;
    shot = wanted;
    shotTime = 0.0f;
    shotLength = 16.0f + 12.0f * random();
}

// Marches from 10.2 world units out (3 bulb units) towards the centre along the camera's
// direction, which must be a unit vector. A hit after 1.8 bulb units gives a radius of 1.2 * 3.4 =
// 4.08. Without a hit the radius falls back to 3.57.
void Mandelbulb::probeSurface(const Vec3& direction) {
    const Vec3 start = scaled(toBulb(scaled(direction, 10.2f)), kToBulb);
    const Vec3 ray = unitOrForward(scaled(toBulb(direction), -1.0f));
    float t = 0.0f;
    for (int i = 0; i < 400 && t < 6.0f; ++i) {
        const float d = bulbDistance(added(start, scaled(ray, t)), shape);
        if (d < 0.002f) {
            surfaceRadius = (3.0f - t) * kWorldScale;
            return;
        }
        t += d;
    }
    surfaceRadius = 3.57f;
}

Mandelbulb::Camera Mandelbulb::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const MusicState& music = audio.music;
    const float dt = sceneDt(input.dt);
    // Orbit angle, spin, hue and the smoothed music values are kept. The large sinceImpact rules
    // out the impact shot, the large probeTimer forces a probe in this very frame, and distance 17
    // starts outside the farthest shot, so the camera glides in.
    if (restart) {
        shot = 0;
        shotTime = 0.0f;
        elevation = 0.35f;
        fov = 48.0f;
        orbitSpeed = 0.04f;
        power = 8.0f;
        juliaMix = 0.0f;
        powerVelocity = juliaMixVelocity = elevationVelocity = fovVelocity = orbitSpeedVelocity = 0.0f;
        distanceVelocity = 0.0f;
        dropKick = 0.0f;
        sinceImpact = 1000.0f;
        distance = 17.0f;
        probeTimer = 1000.0f;
        restart = false;
    }

    buildUp += (music.buildUp - buildUp) * std::min(dt, 1.0f);
    calm += ((music.active ? music.calm : 1.0f) - calm) * std::min(0.6f * dt, 1.0f);

    powerPhase += dt * (0.02f + 0.05f * music.slowEnergy);
    if (music.impactNow > 0.0f) {
        const float m = 1.6f + 1.8f * random();
        // Successive impacts push the exponent in opposite directions, so the shape swings between
        // two sides and does not drift off one way.
        dropKick = dropKick > 0.0f ? -m : m;
        flash = 1.0f;
        sinceImpact = dt;
    } else {
        sinceImpact += dt;
    }
    dropKick *= std::exp(-dt / 30.0f);

    const float powerTarget =
        std::max(2.5f, 8.0f + 1.4f * std::sin(powerPhase) + dropKick + 0.35f * (audio.bass - 0.4f));
    // For the first second after an impact the spring is over six times faster, so the shape
    // visibly jumps, then eases.
    spring(power, powerVelocity, powerTarget, sinceImpact < 1.0f ? 5.0f : 0.8f, dt);

    juliaPhase += 0.07f * dt;
    spring(juliaMix, juliaMixVelocity, 0.05f * audio.level + 0.55f * buildUp, 0.9f, dt);
    // Must happen before the probe and the collision test, and draw uploads the same struct, so
    // CPU and shader measure the same body.
    shape.power = power;
    shape.juliaMix = juliaMix;
    shape.julia = {0.42f * std::cos(juliaPhase), 0.3f * std::sin(0.7f * juliaPhase), 0.42f * std::sin(juliaPhase)};
    shape.iterations = 7;

    // A new wave waits until the last has passed 0.9, about 0.6 s after its start at 0.25; beats
    // in between are dropped.
    if (audio.beat && !audio.silent && waveRadius > 0.9f) {
        waveRadius = 0.25f;
        pulse = std::min(audio.beatPulse + 0.4f, 1.2f);
    }
    waveRadius = std::min(waveRadius + 1.1f * dt, 2.0f);
    pulse *= std::exp(-1.4f * dt);
    flash *= std::exp(-2.0f * dt);

    hue = std::fmod(hue + 0.005f * dt * (audio.level + 0.5f), 2.0f);
    narrowing += (buildUp - narrowing) * std::min(0.8f * dt, 1.0f);

    spin += dt * (0.025f + 0.03f * audio.level) * (1.0f - 0.6f * buildUp);
    tilt = 0.25f * std::sin(0.03f * input.time);

    shotTime += dt;
    // Runs after sinceImpact and buildUp are updated, so an impact changes the shot in the same
    // frame.
    chooseShot();
    const Shot& row = kShots[static_cast<std::size_t>(shot)];
    spring(elevation, elevationVelocity, row.elevation, 0.8f * row.stiffness, dt);
    spring(fov, fovVelocity, row.fov, 0.8f * row.stiffness, dt);
    spring(orbitSpeed, orbitSpeedVelocity, row.orbitSpeed, 0.8f, dt);
    orbitAngle += orbitSpeed * dt;

    // Staying short of straight up or down keeps a horizontal part in the direction, from which
    // the right vector is built.
    const float e = std::clamp(elevation + input.pitch, -1.35f, 1.35f);
    const float a = orbitAngle + input.yaw;
    const Vec3 d = {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)};

    probeTimer += dt;
    // A probe can take up to 400 distance evaluations, so it runs about twice a second and
    // surfaceRadius holds in between.
    if (probeTimer > 0.5f) {
        probeTimer = 0.0f;
        probeSurface(d);
    }

    const float zoom = std::max(input.zoom, 0.2f);
    float distanceTarget = row.distance / zoom;
    // Shot 3 flies at a height above the probed skin and sinks as tension grows: at zoom 1, a
    // build-up of 0.4 asks for 0.35 units and 1.0 for 0.14.
    if (shot == 3) distanceTarget = surfaceRadius + (1.4f - buildUp) * row.distance / zoom;
    spring(distance, distanceVelocity, distanceTarget, row.stiffness, dt);

    // The spring knows nothing of the surface, so the camera is moved outwards here by the missing
    // gap plus 0.02. Inside the body the estimate is 0, so each push adds 0.14, at most 0.84 per
    // frame.
    for (int push = 0; push < 6; ++push) {
        const float g = bulbDistance(scaled(toBulb(scaled(d, distance)), kToBulb), shape) * kWorldScale;
        if (g >= kCollisionGap) break;
        distance += kCollisionGap - g + 0.02f;
    }

    Camera camera;
    camera.eye = scaled(d, distance);
    // In shot 3 the view turns from the centre towards the direction of the orbit, so the camera
    // looks along the skin it skims.
    const float k = shot == 3 ? 0.6f : 0.0f;
    const Vec3 look = {-k * d[2], 0.0f, k * d[0]};
    camera.forward = unitOrForward(added(look, scaled(camera.eye, -1.0f)));
    camera.right = unitOrForward({-camera.forward[2], 0.0f, camera.forward[0]});
    camera.up = unitOrForward(cross(camera.right, camera.forward));
    // Built from the camera's direction, so the light travels with the camera and stays to its
    // side.
    camera.light = unitOrForward({-0.3f * d[0] - d[2], 0.9f, d[0] - 0.3f * d[2]});
    return camera;
}

void Mandelbulb::releaseBuffers() {
    targetFbo = {};  // ensureTarget makes both again
    target = {};
    restart = true;
}

void Mandelbulb::ensureTarget(int width, int height) {
    // 1920 x 1080 gives 1152 x 648; the minimum of 1 covers a window without area.
    const int w = std::max(1, static_cast<int>(std::lround(kTargetScale * static_cast<float>(width))));
    const int h = std::max(1, static_cast<int>(std::lround(kTargetScale * static_cast<float>(height))));
    if (targetFbo && w == targetWidth && h == targetHeight) return;
    targetWidth = w;
    targetHeight = h;
    if (!makeSceneTarget(target, targetFbo, w, h, false)) log::error("Mandelbulb-Framebuffer {}x{} unvollständig", w, h);
}

void Mandelbulb::draw(const FrameInput& input) {
    const Camera camera = update(input);
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    // Has to come before the uniforms, which use targetHeight for the size of one target pixel.
    ensureTarget(input.width, input.height);

    // fov is the full angle in degrees, so dividing by 360 yields half of it in radians; 48
    // degrees gives tan(24°), about 0.445.
    const float halfTan = std::tan(fov * kPi / 360.0f);
    const Vec3 eye = scaled(toBulb(camera.eye), kToBulb);
    const Vec3 right = unitOrForward(toBulb(camera.right));
    const Vec3 up = unitOrForward(toBulb(camera.up));
    const Vec3 forward = unitOrForward(toBulb(camera.forward));
    const Vec3 light = unitOrForward(toBulb(camera.light));
    const GLuint id = program.get();
    auto set = [id](int location, float x, float y, float z, float w) {
        glProgramUniform4f(id, gl::uniformLocation(id, location), x, y, z, w);
    };
    set(0, eye[0], eye[1], eye[2], halfTan);
    set(1, right[0], right[1], right[2], 2.0f * halfTan / static_cast<float>(targetHeight));
    set(2, up[0], up[1], up[2], 96.0f);
    set(3, forward[0], forward[1], forward[2], 8.0f);
    set(4, shape.power, shape.juliaMix, hue, narrowing);
    set(5, shape.julia[0], shape.julia[1], shape.julia[2], 1.0f);
    set(6, light[0], light[1], light[2], 1.0f);
    set(7, waveRadius, pulse, std::max(audio.treble - 0.35f, 0.0f) * 1.5f, flash);

    // The marched picture replaces the target's old content and must not be blended with it.
    // Blending is still off when draw returns.
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo.get());
    glViewport(0, 0, targetWidth, targetHeight);
    glUseProgram(id);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, targetFbo.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, input.framebuffer);
    glBlitFramebuffer(0, 0, targetWidth, targetHeight, 0, 0, input.width, input.height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    // The blit left reading and drawing bound to different framebuffers; this points both at the
    // output again, and the viewport returns to full size.
    glBindFramebuffer(GL_FRAMEBUFFER, input.framebuffer);
    glViewport(0, 0, input.width, input.height);
}

}  // namespace velm
