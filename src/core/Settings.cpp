/*
 * Brings a Settings object into its allowed ranges and works out the next alarm from it. sanitize
 * passes the object through one helper per group of fields, which change it in place, and then
 * empties overlong texts. The groups touch separate fields, so their order does not matter, and a
 * second run changes nothing more. nextAlarm only reads the alarm fields and tries one local
 * calendar day after another.
 */
#include "core/Settings.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "core/SettingsFile.h"

namespace velm {
namespace {

constexpr int kWeekdayMask = 0x7F;  // bit 0 Monday ... bit 6 Sunday
constexpr std::size_t kMaxRemoteTokenBytes = 64;
constexpr int kVideoFpsHighFrom = 45;
constexpr int kAlarmLookaheadDays = 7;  // inclusive: the same weekday one week later

void clampInt(int& value, int low, int high) { value = std::clamp(value, low, high); }

// A value that is not a number would slip through every comparison; it takes the lower bound.
void clampFloat(float& value, float low, float high) {
    value = std::isnan(value) ? low : std::clamp(value, low, high);
}

void clampColor(Color3& color) {
    clampFloat(color.r, 0.0f, 1.0f);
    clampFloat(color.g, 0.0f, 1.0f);
    clampFloat(color.b, 0.0f, 1.0f);
}

// Negative values end at 0 and larger ones at 1: -3 gives 0, 7 gives 1.
void toZeroOrOne(int& value) { value = value > 0 ? 1 : 0; }

void atLeastZero(double& value) {
    if (std::isnan(value) || value < 0.0) value = 0.0;
}

bool hasWebScheme(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

void sanitizeInterface(Settings& s) {
    clampInt(s.language, 0, 2);
    clampInt(s.fps_mode, 0, 3);
    clampFloat(s.render_scale, 0.5f, 1.0f);
}

void sanitizeAnalysis(Settings& s) {
    toZeroOrOne(s.audio_source);
    clampInt(s.band_count, 16, 256);
    clampFloat(s.sensitivity_db, -12.0f, 12.0f);
    clampFloat(s.smoothing, 0.0f, 1.0f);
    toZeroOrOne(s.mic_style);
}

void sanitizeLook(Settings& s) {
    clampInt(s.mode, 0, 51);
    clampInt(s.palette, 0, 63);
    for (Color3& color : s.custom_colors) clampColor(color);
    clampFloat(s.glow, 0.0f, 2.0f);
    clampFloat(s.particle_density, 0.0f, 1.0f);
}

void sanitizeOverlays(Settings& s) {
    // Switched-off titles are rewritten as shown for 0 seconds, so from here on title_seconds
    // alone carries the choice.
    if (!s.show_titles) {
        s.show_titles = true;
        s.title_seconds = 0;
    }
    clampInt(s.title_seconds, 0, 30);
    clampInt(s.clock_mode, 0, 2);
    toZeroOrOne(s.clock_style);
    clampInt(s.clock_position, 0, 5);
    clampInt(s.clock_size, 0, 2);
    clampFloat(s.bloom_strength, 0.0f, 2.0f);
    clampFloat(s.trails, 0.0f, 1.0f);
}

void sanitizePlayer(Settings& s) {
    clampFloat(s.volume, 0.0f, 1.0f);
    // Unlike in clampFloat, a gain that is infinite or not a number becomes 0 instead of a bound:
    // 20 gives 12, infinity gives 0.
    for (float& gain : s.eq_gains) gain = std::isfinite(gain) ? std::clamp(gain, -12.0f, 12.0f) : 0.0f;
    clampInt(s.eq_preset, -1, 9);
    clampInt(s.normalize, 0, 2);
    clampFloat(s.normalize_preamp_db, -6.0f, 6.0f);
    clampInt(s.transition, 0, 2);
    clampFloat(s.crossfade_seconds, 1.0f, 15.0f);
    clampInt(s.lyrics_mode, 0, 2);
}

void sanitizeAlarm(Settings& s) {
    clampInt(s.alarm_minutes, 0, 1439);
    // Bits above the seven weekdays are dropped; a mask of 0 stays and makes nextAlarm return
    // nothing.
    s.alarm_days &= kWeekdayMask;
    if (!hasWebScheme(s.alarm_station_url)) s.alarm_station_url.clear();
    clampFloat(s.alarm_volume, 0.05f, 1.0f);
    clampInt(s.alarm_ramp_minutes, 0, 30);
}

void sanitizeRemote(Settings& s) {
    clampInt(s.remote_wish_limit, 0, 99);
    clampInt(s.remote_qr_corner, 0, 3);
    clampInt(s.remote_qr_size, 0, 2);
    clampInt(s.remote_port, 1024, 65000);
    // A token of 64 bytes stays, one of 65 is emptied, since a shortened one would be a different
    // token.
    if (s.remote_token.size() > kMaxRemoteTokenBytes) s.remote_token.clear();
}

void sanitizeLight(Settings& s) {
    clampFloat(s.light_brightness, 0.05f, 1.0f);
    clampInt(s.wled_leds, 0, 4096);
    clampInt(s.wled_mode, 0, 2);
    clampInt(s.wled_effect, 0, 8);
    clampInt(s.wled_direction, 0, 3);
    clampFloat(s.wled_speed, 0.25f, 3.0f);
    clampFloat(s.wled_trail, 0.0f, 1.0f);
    clampInt(s.light_colors, 0, 2);
    clampColor(s.light_color);
    clampInt(s.wled_shape, 0, 2);
    // The loop goes over pointers so that the clamp changes the settings themselves, not copies.
    for (int* side : {&s.wled_side_left, &s.wled_side_top, &s.wled_side_right, &s.wled_side_bottom}) {
        clampInt(*side, 0, 2000);
    }
    clampInt(s.wled_start, 0, 3);
}

void sanitizeWindowAndUsage(Settings& s) {
    clampInt(s.video_format, 0, 2);
    // Only two rates leave here: 44 becomes 30, 45 becomes 60.
    s.video_fps = s.video_fps >= kVideoFpsHighFrom ? 60 : 30;
    clampInt(s.cycle_seconds, 5, 600);
    clampInt(s.window_width, 320, 16384);
    clampInt(s.window_height, 200, 16384);
    atLeastZero(s.update_last_check);
    s.update_skipped = std::max(s.update_skipped, 0);
    atLeastZero(s.usage_seconds);
    clampInt(s.donation_hint_stage, 0, 2);
}

void clearOverlongTexts(Settings& s) {
    visitFields(s, [](std::string_view, auto& field) {
        // The lambda is instantiated for each field type; the compile-time test drops the body for
        // numbers and flags, which have no size().
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            if (field.size() > kMaxTextSettingBytes) field.clear();
        }
    });
}

// Monday 0 ... Sunday 6, from the C weekday (Sunday 0).
int weekdayBit(int cWeekday) { return (cWeekday + 6) % 7; }

}  // namespace

void sanitize(Settings& settings) {
    sanitizeInterface(settings);
    sanitizeAnalysis(settings);
    sanitizeLook(settings);
    sanitizeOverlays(settings);
    sanitizePlayer(settings);
    sanitizeAlarm(settings);
    sanitizeRemote(settings);
    sanitizeLight(settings);
    sanitizeWindowAndUsage(settings);
    clearOverlongTexts(settings);
}

std::optional<std::time_t> nextAlarm(const Settings& settings, std::time_t now) {
    if (!settings.alarm_enabled || (settings.alarm_days & kWeekdayMask) == 0) return std::nullopt;
    std::tm today{};
    if (localtime_r(&now, &today) == nullptr) return std::nullopt;
    // With only today's weekday set, an alarm at 07:00 and now 08:00, day 0 is already past and
    // day 7 is the match.
    for (int day = 0; day <= kAlarmLookaheadDays; ++day) {
        std::tm candidate = today;
        // The day may run past the end of the month (31 + 1); mktime carries it over and also
        // recomputes tm_wday, which the weekday test below needs.
        candidate.tm_mday += day;
        candidate.tm_hour = settings.alarm_minutes / 60;
        candidate.tm_min = settings.alarm_minutes % 60;
        candidate.tm_sec = 0;
        candidate.tm_isdst = -1;  // the conversion decides, so 07:00 stays 07:00 across a clock change
        const std::time_t when = std::mktime(&candidate);
        // A time equal to now counts as past, so a call at the very second of an alarm gives the
        // following one.
        if (when == static_cast<std::time_t>(-1) || when <= now) continue;
        // Sunday, 0 in tm_wday, becomes (0 + 6) % 7 = 6 and so tests bit 0x40.
        if (settings.alarm_days & (1 << weekdayBit(candidate.tm_wday))) return when;
    }
    return std::nullopt;
}

}  // namespace velm
