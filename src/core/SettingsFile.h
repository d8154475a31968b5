// The settings file "settings.ini": a comment line and one key=value line per setting, in a fixed
// order; read leniently (unknown keys, bad values and missing keys keep the defaults), written whole
// to a private temporary file that then replaces the old one.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/Settings.h"

namespace velm {

// The record read from `path` and sanitised; the defaults, silently, when there is no file. Anything
// else that gives the defaults logs one warning: a path that is not a regular file (a folder, FIFO,
// device), and a file that cannot be read, is over 1 MiB or holds not a single settings line, which
// is set aside (setStoreAside: "<path>.bad", later ones numbered) so the next save does not destroy
// it; when even that fails, saveSettings leaves the file alone for the rest of the run.
Settings loadSettings(const std::filesystem::path& path);

// Writes `path` with owner-only access through "<path>.tmp"; the old file survives every failure,
// and each failure logs one warning naming the path. False without writing for a file this run must
// leave alone (storeProtected), which the load has already reported.
bool saveSettings(const Settings& settings, const std::filesystem::path& path);

// The complete file text: the header line and one line per key.
std::string serialize(const Settings& settings);

// A default record with the recognised lines of `text` applied; not sanitised.
Settings parse(std::string_view text);

// The one pairing of keys and members: calls visit(key, member) for every key in file order. Writing
// and reading are two visitors of this list, so both always cover the same keys in the same order.
template <typename Record, typename Visitor>
    requires std::same_as<std::remove_const_t<Record>, Settings>
void visitFields(Record& settings, Visitor&& visit) {
    visit("language", settings.language);
    visit("fps_mode", settings.fps_mode);
    visit("background_saver", settings.background_saver);
    visit("render_scale", settings.render_scale);
    visit("auto_resolution", settings.auto_resolution);
    visit("always_on_top", settings.always_on_top);
    visit("borderless", settings.borderless);
    visit("show_hud", settings.show_hud);
    visit("show_splash", settings.show_splash);
    visit("audio_source", settings.audio_source);
    visit("band_count", settings.band_count);
    visit("sensitivity_db", settings.sensitivity_db);
    visit("smoothing", settings.smoothing);
    visit("auto_gain", settings.auto_gain);
    visit("stereo", settings.stereo);
    visit("listen_mic", settings.listen_mic);
    visit("mic_style", settings.mic_style);
    visit("mode", settings.mode);
    visit("palette", settings.palette);
    visit("custom_color_1", settings.custom_colors[0]);
    visit("custom_color_2", settings.custom_colors[1]);
    visit("custom_color_3", settings.custom_colors[2]);
    visit("glow", settings.glow);
    visit("particles", settings.particles);
    visit("particle_density", settings.particle_density);
    visit("mirror_bars", settings.mirror_bars);
    visit("color_cycle", settings.color_cycle);
    visit("show_titles", settings.show_titles);
    visit("title_seconds", settings.title_seconds);
    visit("clock_mode", settings.clock_mode);
    visit("clock_style", settings.clock_style);
    visit("clock_position", settings.clock_position);
    visit("clock_size", settings.clock_size);
    visit("clock_seconds", settings.clock_seconds);
    visit("cover_transition", settings.cover_transition);
    visit("cover_colors", settings.cover_colors);
    visit("cover_backdrop", settings.cover_backdrop);
    visit("online_covers", settings.online_covers);
    visit("beat_effects", settings.beat_effects);
    visit("bloom", settings.bloom);
    visit("bloom_strength", settings.bloom_strength);
    visit("trails", settings.trails);
    visit("volume", settings.volume);
    visit("muted", settings.muted);
    visit("radio_favorites_open", settings.radio_favorites_open);
    visit("eq_enabled", settings.eq_enabled);
    visit("eq_gains", settings.eq_gains);
    visit("eq_preset", settings.eq_preset);
    visit("normalize", settings.normalize);
    visit("normalize_preamp_db", settings.normalize_preamp_db);
    visit("measure_loudness", settings.measure_loudness);
    visit("transition", settings.transition);
    visit("crossfade_seconds", settings.crossfade_seconds);
    visit("transition_visual", settings.transition_visual);
    visit("lyrics_mode", settings.lyrics_mode);
    visit("lyrics_online", settings.lyrics_online);
    visit("karaoke", settings.karaoke);
    visit("alarm_enabled", settings.alarm_enabled);
    visit("alarm_minutes", settings.alarm_minutes);
    visit("alarm_days", settings.alarm_days);
    visit("alarm_station_url", settings.alarm_station_url);
    visit("alarm_station_name", settings.alarm_station_name);
    visit("alarm_volume", settings.alarm_volume);
    visit("alarm_ramp_minutes", settings.alarm_ramp_minutes);
    visit("alarm_sunrise", settings.alarm_sunrise);
    visit("remote_enabled", settings.remote_enabled);
    visit("remote_party", settings.remote_party);
    visit("remote_karaoke_only", settings.remote_karaoke_only);
    visit("remote_guest_skip", settings.remote_guest_skip);
    visit("remote_guest_volume", settings.remote_guest_volume);
    visit("remote_guest_mode", settings.remote_guest_mode);
    visit("remote_wish_limit", settings.remote_wish_limit);
    visit("remote_internet", settings.remote_internet);
    visit("remote_room", settings.remote_room);
    visit("remote_app_token", settings.remote_app_token);
    visit("remote_phone_token", settings.remote_phone_token);
    visit("remote_key", settings.remote_key);
    visit("remote_qr_overlay", settings.remote_qr_overlay);
    visit("remote_party_card", settings.remote_party_card);
    visit("remote_qr_corner", settings.remote_qr_corner);
    visit("remote_qr_size", settings.remote_qr_size);
    visit("remote_port", settings.remote_port);
    visit("remote_token", settings.remote_token);
    visit("light_brightness", settings.light_brightness);
    visit("light_wled", settings.light_wled);
    visit("wled_host", settings.wled_host);
    visit("wled_leds", settings.wled_leds);
    visit("wled_mode", settings.wled_mode);
    visit("wled_effect", settings.wled_effect);
    visit("wled_direction", settings.wled_direction);
    visit("wled_speed", settings.wled_speed);
    visit("wled_trail", settings.wled_trail);
    visit("wled_drop_flash", settings.wled_drop_flash);
    visit("light_colors", settings.light_colors);
    visit("light_color", settings.light_color);
    visit("wled_shape", settings.wled_shape);
    visit("wled_side_left", settings.wled_side_left);
    visit("wled_side_top", settings.wled_side_top);
    visit("wled_side_right", settings.wled_side_right);
    visit("wled_side_bottom", settings.wled_side_bottom);
    visit("wled_start", settings.wled_start);
    visit("wled_clockwise", settings.wled_clockwise);
    visit("wled_reverse", settings.wled_reverse);
    visit("wled_ambient_beat", settings.wled_ambient_beat);
    visit("wled_fx", settings.wled_fx);
    visit("wled_fx_auto", settings.wled_fx_auto);
    visit("wled_fx_colors", settings.wled_fx_colors);
    visit("light_hue", settings.light_hue);
    visit("hue_bridge", settings.hue_bridge);
    visit("hue_user", settings.hue_user);
    visit("hue_lights", settings.hue_lights);
    visit("video_format", settings.video_format);
    visit("video_fps", settings.video_fps);
    visit("auto_cycle", settings.auto_cycle);
    visit("cycle_seconds", settings.cycle_seconds);
    visit("cycle_on_beat", settings.cycle_on_beat);
    visit("director", settings.director);
    visit("window_x", settings.window_x);
    visit("window_y", settings.window_y);
    visit("window_width", settings.window_width);
    visit("window_height", settings.window_height);
    visit("fullscreen", settings.fullscreen);
    visit("update_check", settings.update_check);
    visit("update_last_check", settings.update_last_check);
    visit("update_skipped", settings.update_skipped);
    visit("usage_seconds", settings.usage_seconds);
    visit("donation_hint_stage", settings.donation_hint_stage);
    visit("donation_hint_disabled", settings.donation_hint_disabled);
}

}  // namespace velm
