// Every user setting of the program in one plain value record; each member is named like its key in
// settings.ini (see core/SettingsFile.h). Read and written on the main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

#include "core/Color3.h"

namespace velm {

// Members are declared in file order (show_titles excepted); keep visitFields in step when adding one.
struct Settings {
    // Interface and window
    int language = 0;               // 0 system language, 1 German, 2 English
    int fps_mode = 0;               // 0 display, 1 30, 2 60, 3 120 frames per second
    bool background_saver = true;   // lower the frame rate while unfocused or silent
    float render_scale = 1.0f;      // fraction of the window's pixel size
    bool auto_resolution = true;    // the governor may lower the resolution
    bool always_on_top = false;
    bool borderless = false;
    bool show_hud = false;          // frame-rate and tempo display
    bool show_splash = true;        // start screen

    // Audio analysis
    int audio_source = 0;           // 0 system sound, 1 demo signal
    int band_count = 96;            // spectrum bands
    float sensitivity_db = 0.0f;    // analyser gain
    float smoothing = 0.55f;        // high: calm movement
    bool auto_gain = true;
    bool stereo = true;             // analyse left and right apart
    bool listen_mic = false;        // mix the microphone into the analysis
    int mic_style = 0;              // 0 voice as its own element, 1 analysed with the music

    // Look
    int mode = 1;                   // visual mode id
    int palette = 0;                // 0..5 built-in, 6 and above the custom colours
    std::array<Color3, 3> custom_colors = {
        Color3{0.42f, 0.66f, 1.0f}, Color3{0.65f, 0.48f, 1.0f}, Color3{1.0f, 0.56f, 0.64f}};  // low, mid, high
    float glow = 1.0f;
    bool particles = true;          // star particles in the background
    float particle_density = 0.6f;
    bool mirror_bars = true;        // bass in the middle, mirrored
    bool color_cycle = false;       // colours drift through the palette

    // Overlays and picture effects
    int title_seconds = 6;          // seconds title and cover stay on screen; 0 none
    int clock_mode = 0;             // 0 off, 1 always, 2 full screen only
    int clock_style = 0;            // 0 digital, 1 analogue
    int clock_position = 1;         // top left, top centre, top right, bottom left, bottom centre, bottom right
    int clock_size = 1;             // small, medium, large
    bool clock_seconds = false;
    bool show_titles = true;        // earlier title switch, folded into title_seconds by sanitize
    bool cover_transition = true;   // covers assemble from points of light
    bool cover_colors = true;       // palette from the cover while the track plays
    bool cover_backdrop = true;     // blurred cover behind the picture
    bool online_covers = true;      // look up covers of radio titles
    bool beat_effects = true;       // camera kick and colour fringes on the beat
    bool bloom = true;
    float bloom_strength = 0.9f;
    float trails = 0.3f;            // afterglow

    // Player, equalizer, loudness, transitions, lyrics
    float volume = 0.8f;
    bool muted = false;
    bool radio_favorites_open = true;
    bool eq_enabled = false;
    std::array<float, 10> eq_gains = {};  // dB at 31, 62, 125, 250, 500 Hz and 1, 2, 4, 8, 16 kHz
    int eq_preset = 0;              // 0..9; -1 the user's own gains
    int normalize = 1;              // 0 off, 1 per track, 2 per album
    float normalize_preamp_db = 0.0f;
    bool measure_loudness = true;   // measure missing loudness in the background
    int transition = 0;             // 0 gapless, 1 crossfade, 2 beat-matched
    float crossfade_seconds = 6.0f;
    bool transition_visual = true;  // change the visual mode with the track
    int lyrics_mode = 1;            // 0 off, 1 always, 2 full screen only
    bool lyrics_online = true;
    bool karaoke = false;

    // Alarm
    bool alarm_enabled = false;
    int alarm_minutes = 420;        // minutes after local midnight
    int alarm_days = 31;            // bit 0 Monday ... bit 6 Sunday
    std::string alarm_station_url;  // empty: continue the playlist
    std::string alarm_station_name;
    float alarm_volume = 0.6f;      // volume the alarm rises to
    int alarm_ramp_minutes = 3;
    bool alarm_sunrise = true;      // horizon mode brightening with the alarm

    // Remote control
    bool remote_enabled = false;    // LAN server
    bool remote_party = false;      // guests may wish tracks
    bool remote_karaoke_only = false;
    bool remote_guest_skip = true;
    bool remote_guest_volume = true;
    bool remote_guest_mode = true;
    int remote_wish_limit = 3;      // open wishes per phone; 0 any number
    bool remote_internet = false;   // reachable through the relay
    std::string remote_room;        // relay room, created when missing
    std::string remote_app_token;   // relay token of this program (secret)
    std::string remote_phone_token; // relay token of the phones (secret)
    std::string remote_key;         // relay encryption key (secret)
    bool remote_qr_overlay = false;
    bool remote_party_card = true;
    int remote_qr_corner = 3;
    int remote_qr_size = 1;
    int remote_port = 8765;         // first port the LAN server tries
    std::string remote_token;       // phones' LAN access token (secret)

    // Room light
    float light_brightness = 0.8f;
    bool light_wled = false;
    std::string wled_host;
    int wled_leds = 0;              // 0 until the device tells
    int wled_mode = 0;              // 0 own effects, 1 ambilight, 2 WLED's effects
    int wled_effect = 8;
    int wled_direction = 2;
    float wled_speed = 1.0f;
    float wled_trail = 0.5f;
    bool wled_drop_flash = false;   // one white flash on the drop
    int light_colors = 0;           // 0 picture, 1 cover, 2 fixed colour
    Color3 light_color = {1.0f, 0.45f, 0.1f};
    int wled_shape = 0;             // line at the top, line at the bottom, frame
    int wled_side_left = 0;
    int wled_side_top = 0;
    int wled_side_right = 0;
    int wled_side_bottom = 0;
    int wled_start = 0;             // corner of the first LED: bottom left, top left, top right, bottom right
    bool wled_clockwise = true;
    bool wled_reverse = false;      // strip begins at the right
    bool wled_ambient_beat = true;
    int wled_fx = -1;               // WLED effect id; -1 none chosen
    bool wled_fx_auto = true;       // another WLED effect per track
    bool wled_fx_colors = true;
    bool light_hue = false;
    std::string hue_bridge;
    std::string hue_user;           // granted by the bridge at pairing (secret)
    std::string hue_lights;         // lamp ids joined by ","

    // Video export, mode change, window, update and usage
    int video_format = 0;           // 0 square, 1 portrait, 2 landscape
    int video_fps = 30;             // 30 or 60
    bool auto_cycle = false;
    int cycle_seconds = 45;
    bool cycle_on_beat = true;
    bool director = true;           // false: catalogue order
    int window_x = -1;              // -1 not set
    int window_y = -1;
    int window_width = 1280;
    int window_height = 720;
    bool fullscreen = false;
    bool update_check = true;
    double update_last_check = 0.0; // seconds since 1970 (system clock)
    int update_skipped = 0;         // major * 1000000 + minor * 1000 + patch; 0 none
    double usage_seconds = 0.0;
    int donation_hint_stage = 0;
    bool donation_hint_disabled = false;

    // Every member in declaration order; floats by numeric equality (NaN never equal, 0 == -0).
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The longest text a setting may hold: an address, a name, a token or a list of lamp ids is far
// shorter. A longer one is cleared by `sanitize`, never written to settings.ini and not taken from it,
// so that one value can never make the file too large to read.
inline constexpr std::size_t kMaxTextSettingBytes = 4096;

// Forces every value into its permitted range, in place; clears texts over kMaxTextSettingBytes.
// Idempotent.
void sanitize(Settings& settings);

// The next moment strictly after `now` at which the armed alarm is due (local time zone), or nothing
// when the alarm is off or no weekday is chosen.
std::optional<std::time_t> nextAlarm(const Settings& settings, std::time_t now);

}  // namespace velm
