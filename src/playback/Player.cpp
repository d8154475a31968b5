#include "playback/Player.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>

#include <miniaudio.h>

#include "audio/AlsaMessages.h"
#include "core/Log.h"
#include "playback/AacDecoder.h"
#include "playback/DecodingBackends.h"
#include "playback/Equalizer.h"
#include "radio/RadioStream.h"

namespace velm {
namespace {

constexpr int kDeckCount = 3;
constexpr double kMinLeadSeconds = 0.02;
constexpr float kMinGainDb = -30.0f;
constexpr float kMaxGainDb = 12.0f;
constexpr ma_uint32 kOfflineRate = 48000;
constexpr ma_uint32 kOfflineChannels = 2;
constexpr ma_uint64 kNever = ~static_cast<ma_uint64>(0);
constexpr double kLastSeekFrame = 1.0e15;  // centuries of audio; decoders rescale it without overflow
constexpr ma_uint32 kFileFlags = MA_SOUND_FLAG_STREAM | MA_SOUND_FLAG_NO_PITCH | MA_SOUND_FLAG_NO_SPATIALIZATION;
constexpr ma_uint32 kSourceFlags = MA_SOUND_FLAG_NO_PITCH | MA_SOUND_FLAG_NO_SPATIALIZATION;
constexpr double kRadioUnderrunSeconds = 0.2;  // an underrun with less buffered means connecting again
constexpr double kRadioResumeSeconds = 1.0;    // buffered again enough to count as playing
// Decoders take a file's length from the same headers the tag reader checks against the file size; a
// source length this many times the length handed in comes from a damaged header.
constexpr double kImplausibleLength = 4.0;

// Only real sound systems: without one the player reports "no output" instead of playing into nothing.
constexpr ma_backend kSystemBackends[] = {ma_backend_pulseaudio, ma_backend_alsa, ma_backend_jack};
constexpr ma_backend kNullBackends[] = {ma_backend_null};

}  // namespace

// One sound slot. A decoder, when there is one, outlives the sound that reads from it. miniaudio
// keeps one pending fade per sound, so a short track would lose its fade-in to the fade-out that is
// scheduled while it still fades in: the sound's own fader fades in, the deck's group fades out.
struct Deck {
    ma_sound sound{};                      // the playing or prepared sound
    bool loaded = false;                   // sound is initialised
    std::unique_ptr<AacDecoder> decoder;   // only for files the AAC decoder handles
    ma_sound_group group{};                // the sound's way to the equalizer; carries the fade-out
    bool groupReady = false;               // group initialised; without it both fades share the sound

    ma_sound_group* parent() { return groupReady ? &group : nullptr; }

    void unload() {
        if (loaded) ma_sound_uninit(&sound);
        loaded = false;
        decoder.reset();
    }
};

// The equalizer as a node of the engine's graph, between the decks and the endpoint.
struct EqNode {
    ma_node_base base{};            // must stay first: miniaudio treats the node as its base
    Equalizer* equalizer = nullptr; // filters each block in place
    uint32_t channels = 2;          // the engine's channel count
    uint32_t sampleRate = 48000;    // the engine's rate
};

namespace {

void eqProcess(ma_node* node, const float** framesIn, ma_uint32* countIn, float** framesOut, ma_uint32* countOut) {
    auto* eq = static_cast<EqNode*>(node);
    const ma_uint32 n = std::min(*countIn, *countOut);
    if (framesOut[0] != framesIn[0]) std::copy_n(framesIn[0], static_cast<size_t>(n) * eq->channels, framesOut[0]);
    eq->equalizer->process(framesOut[0], n, eq->channels, eq->sampleRate);
    *countIn = n;
    *countOut = n;
}

ma_node_vtable g_eqVtable = {eqProcess, nullptr, 1, 1, 0};

}  // namespace

struct alignas(64) Player::Impl {
    CaptureShared tap;                       // the output tap the analysis reads
    ma_engine* tapEngine = nullptr;          // read by the tap callback
    ma_context context{};                    // limits the device search to the wanted backends
    bool contextReady = false;               // context needs uninit
    ma_resource_manager resourceManager{};   // decodes the file decks
    bool resourceManagerReady = false;       // its initialisation succeeded
    ma_engine engine{};                      // device, node graph, mixing
    bool engineReady = false;                // false = no audio output
    bool offline = false;                    // no device: render() drives the engine
    Equalizer equalizer;                     // ten bands on the output
    EqNode eqNode;                           // the equalizer in the graph
    bool eqReady = false;                    // node initialised and attached
    Deck decks[kDeckCount];                  // current, prepared and fading
    int current = 0;                         // index of the current deck
    int next = -1;                           // prepared deck, -1 = none
    int fading = -1;                         // deck fading out after a transition, -1 = none
    std::unique_ptr<RadioStream> radio;      // the station's stream; deleted only after its deck

    explicit Impl(PlayerOutput output);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool initContext(PlayerOutput output);
    void initResourceManager();
    void initEngine();
    void initEqualizer();
    void initGroups();
    ma_result openDeck(Deck& deck, const std::string& path);
    void attach(Deck& deck);
    Deck& deck(int index) { return decks[index]; }
};

namespace {

void tapOutput(void* userData, float* frames, ma_uint64 count) {
    auto* impl = static_cast<Player::Impl*>(userData);
    const ma_uint32 channels = ma_engine_get_channels(impl->tapEngine);
    if (channels > 0) pushInterleaved(impl->tap, frames, static_cast<size_t>(count), channels);
}

double soundPosition(const Deck& deck) {
    ma_data_source* source = ma_sound_get_data_source(&deck.sound);
    if (source == nullptr) return 0;
    // The sound's pending seek target is an atomic field that miniaudio declares as a plain integer.
    ma_uint64 cursor = __atomic_load_n(&deck.sound.seekTarget, __ATOMIC_ACQUIRE);
    if (cursor == kNever && ma_data_source_get_cursor_in_pcm_frames(source, &cursor) != MA_SUCCESS) {
        return 0;
    }
    ma_uint32 rate = 0;
    if (ma_data_source_get_data_format(source, nullptr, nullptr, &rate, nullptr, 0) != MA_SUCCESS || rate == 0) {
        return 0;
    }
    return static_cast<double>(static_cast<float>(cursor) / static_cast<float>(rate));
}

// Length of the deck's source in seconds; 0 when it reports none.
double soundLength(const Deck& deck) {
    ma_data_source* source = ma_sound_get_data_source(&deck.sound);
    ma_uint64 length = 0;
    ma_uint32 rate = 0;
    if (source == nullptr || ma_data_source_get_length_in_pcm_frames(source, &length) != MA_SUCCESS ||
        ma_data_source_get_data_format(source, nullptr, nullptr, &rate, nullptr, 0) != MA_SUCCESS || rate == 0) {
        return 0;
    }
    return static_cast<double>(length) / rate;
}

uint32_t soundRate(Deck& deck) {
    ma_uint32 rate = 0;
    ma_sound_get_data_format(&deck.sound, nullptr, nullptr, &rate, nullptr, 0);
    return rate;
}

// A deck taken over before its scheduled start time has not ended: it has not begun.
bool waitsForStart(ma_engine& engine, Deck& deck) {
    return ma_node_get_state_time(&deck.sound, ma_node_state_started) > ma_engine_get_time_in_pcm_frames(&engine);
}

// Takes back a fade-out: a fade-in the sound may still be in keeps running.
void undoFadeOut(Deck& deck) {
    ma_sound_set_fade_in_pcm_frames(deck.groupReady ? &deck.group : &deck.sound, 1.0f, 1.0f, 0);
}

// Full volume at once, whatever fades were running.
void resetFade(Deck& deck) {
    ma_sound_set_fade_in_pcm_frames(&deck.sound, 1.0f, 1.0f, 0);
    if (deck.groupReady) ma_sound_group_set_fade_in_pcm_frames(&deck.group, 1.0f, 1.0f, 0);
}

// From full volume to 0 over `frames` beginning at engine frame `at`, then the sound stops.
void fadeOut(Deck& deck, ma_uint64 at, ma_uint64 frames) {
    if (!deck.groupReady) {
        ma_sound_set_stop_time_with_fade_in_pcm_frames(&deck.sound, at + frames, frames);
        return;
    }
    ma_sound_set_fade_start_in_pcm_frames(&deck.group, 1.0f, 0.0f, frames, at);
    ma_sound_set_stop_time_in_pcm_frames(&deck.sound, at + frames);
}

// miniaudio carries a seek out inside the next block, after the frames its per-sound cache still
// holds from before the jump (up to 512), and a streamed source answers only once its decoding job
// has run: the jump is heard up to a block late. Offline the owner's thread is the audio thread, so
// the jump is made before the block instead, with the cache emptied, and the block begins at it.
void seekBeforeTheBlock(Deck& deck) {
    if (!deck.loaded) return;
    const ma_uint64 target = __atomic_load_n(&deck.sound.seekTarget, __ATOMIC_ACQUIRE);
    if (target == kNever) return;
    ma_data_source_seek_to_pcm_frame(ma_sound_get_data_source(&deck.sound), target);
    ma_node_set_time(&deck.sound, target);
    deck.sound.processingCacheFramesRemaining = 0;
    __atomic_store_n(&deck.sound.seekTarget, kNever, __ATOMIC_RELEASE);
}

}  // namespace

Player::Impl::Impl(PlayerOutput output) : offline(output == PlayerOutput::Offline) {
    eqNode.equalizer = &equalizer;
    tapEngine = &engine;
    tap.setSourceName("Velmoria-Player");
    tap.status.store(kStatusFailed);
    initResourceManager();
    if (!offline && !initContext(output)) {
        log::warn("Keine Audioausgabe verfügbar – der Player ist deaktiviert");
        return;
    }
    initEngine();
    if (engineReady) initEqualizer();
    if (engineReady) initGroups();
}

Player::Impl::~Impl() {
    for (Deck& d : decks) d.unload();
    radio.reset();
    for (Deck& d : decks) {
        if (d.groupReady) ma_sound_group_uninit(&d.group);
    }
    if (eqReady) ma_node_uninit(&eqNode, nullptr);
    if (engineReady) ma_engine_uninit(&engine);
    if (resourceManagerReady) ma_resource_manager_uninit(&resourceManager);
    if (contextReady) ma_context_uninit(&context);
}

bool Player::Impl::initContext(PlayerOutput output) {
    const bool null = output == PlayerOutput::Null;
    // Without a sound server ALSA is tried next and prints dozens of lines of its own; a missing
    // output is reported once in the program's log instead.
    if (!null) silenceAlsaMessages();
    const ma_backend* backends = null ? kNullBackends : kSystemBackends;
    const ma_uint32 count = null ? std::size(kNullBackends) : std::size(kSystemBackends);
    ma_context_config config = ma_context_config_init();
    contextReady = ma_context_init(backends, count, &config, &context) == MA_SUCCESS;
    return contextReady;
}

void Player::Impl::initResourceManager() {
    ma_resource_manager_config config = ma_resource_manager_config_init();
    config.decodedFormat = ma_format_f32;
    config.ppCustomDecodingBackendVTables = decodingBackends();
    config.customDecodingBackendCount = kDecodingBackendCount;
    if (offline) {
        // Offline the owner's render() runs the decoding jobs, so blocks come out the same every run.
        config.flags |= MA_RESOURCE_MANAGER_FLAG_NO_THREADING;
        config.jobThreadCount = 0;
    }
    resourceManagerReady = ma_resource_manager_init(&config, &resourceManager) == MA_SUCCESS;
}

void Player::Impl::initEngine() {
    ma_engine_config config = ma_engine_config_init();
    if (resourceManagerReady) config.pResourceManager = &resourceManager;
    if (contextReady) config.pContext = &context;
    config.onProcess = tapOutput;
    config.pProcessUserData = this;
    if (offline) {
        config.noDevice = MA_TRUE;
        config.channels = kOfflineChannels;
        config.sampleRate = kOfflineRate;
    }
    if (ma_engine_init(&config, &engine) != MA_SUCCESS) {
        log::warn("Keine Audioausgabe verfügbar – der Player ist deaktiviert");
        return;
    }
    engineReady = true;
    const ma_uint32 rate = ma_engine_get_sample_rate(&engine);
    tap.sampleRate.store(rate);
    tap.status.store(kStatusRunning);
    log::info("Audioausgabe bereit ({} Hz)", rate);
}

void Player::Impl::initEqualizer() {
    eqNode.channels = ma_engine_get_channels(&engine);
    eqNode.sampleRate = ma_engine_get_sample_rate(&engine);
    ma_node_config config = ma_node_config_init();
    config.vtable = &g_eqVtable;
    config.pInputChannels = &eqNode.channels;
    config.pOutputChannels = &eqNode.channels;
    if (ma_node_init(ma_engine_get_node_graph(&engine), &config, nullptr, &eqNode) != MA_SUCCESS) {
        log::warn("Equalizer nicht verfügbar");
        return;
    }
    ma_node_attach_output_bus(&eqNode, 0, ma_engine_get_endpoint(&engine), 0);
    eqReady = true;
}

void Player::Impl::initGroups() {
    for (Deck& d : decks) {
        d.groupReady = ma_sound_group_init(&engine, kSourceFlags, nullptr, &d.group) == MA_SUCCESS;
        if (d.groupReady && eqReady) ma_node_attach_output_bus(&d.group, 0, &eqNode, 0);
    }
}

ma_result Player::Impl::openDeck(Deck& target, const std::string& path) {
    target.unload();
    ma_result result = MA_SUCCESS;
    if (AacDecoder::handles(path)) {
        target.decoder = AacDecoder::open(path);
        if (!target.decoder) return MA_NO_BACKEND;
        result = ma_sound_init_from_data_source(&engine, target.decoder->dataSource(), kSourceFlags,
                                                target.parent(), &target.sound);
    } else {
        // A FIFO or device under a music name would block the open on this thread for good.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return MA_DOES_NOT_EXIST;
        result = ma_sound_init_from_file(&engine, path.c_str(), kFileFlags, target.parent(), nullptr, &target.sound);
    }
    if (result != MA_SUCCESS) {
        target.decoder.reset();
        return result;
    }
    target.loaded = true;
    return MA_SUCCESS;
}

// A sound in a group already reaches the equalizer through it; the group may still be faded out from
// the deck's last track.
void Player::Impl::attach(Deck& target) {
    if (target.groupReady) {
        ma_sound_group_set_fade_in_pcm_frames(&target.group, 1.0f, 1.0f, 0);
    } else if (eqReady) {
        ma_node_attach_output_bus(&target.sound, 0, &eqNode, 0);
    }
}

Player::Player(PlayerOutput output) : impl(new Impl(output)) {}

Player::~Player() = default;

CaptureShared& Player::tap() {
    return impl->tap;
}

Equalizer& Player::equalizer() {
    return impl->equalizer;
}

void Player::release() {
    for (Deck& d : impl->decks) d.unload();
    impl->current = 0;
    impl->next = -1;
    impl->fading = -1;
    switchFrame = 0;
    advanced = false;
    impl->radio.reset();
}

bool Player::playFile(const std::string& path, const std::string& title, const std::string& artist,
                      const std::string& album, double durationSeconds) {
    release();
    duration = durationSeconds;
    error.clear();
    finished = false;
    nowPlaying = NowPlaying{1, title, artist, album, path};
    if (!impl->engineReady) {
        state = 4;
        error = "Keine Audioausgabe verfügbar";
        return false;
    }
    Deck& current = impl->deck(impl->current);
    const ma_result result = impl->openDeck(current, path);
    if (result != MA_SUCCESS) {
        state = 4;
        error = "Datei kann nicht abgespielt werden";
        log::warn("Wiedergabe fehlgeschlagen ({}): {}", static_cast<int>(result), path);
        return false;
    }
    impl->attach(current);
    ma_sound_set_volume(&current.sound, gain);
    ma_sound_start(&current.sound);
    state = 1;
    return true;
}

void Player::dropNext() {
    if (impl->next < 0) return;
    impl->deck(impl->next).unload();
    impl->next = -1;
}

// Takes back the stop time and fade a scheduled switch put on the current deck.
void Player::undoSchedule() {
    Deck& current = impl->deck(impl->current);
    if (switchFrame != 0 && current.loaded) {
        ma_sound_set_stop_time_in_pcm_frames(&current.sound, kNever);
        undoFadeOut(current);
    }
    switchFrame = 0;
}

void Player::togglePause() {
    Deck& current = impl->deck(impl->current);
    if (!current.loaded) return;
    if (state == 2) {
        ma_sound_start(&current.sound);
        state = 1;
        return;
    }
    if (state != 1 && state != 3) return;
    dropNext();
    undoSchedule();
    if (impl->fading >= 0) {
        // Pausing during a crossfade keeps only the incoming track, at full volume.
        impl->deck(impl->fading).unload();
        impl->fading = -1;
        resetFade(current);
    }
    ma_sound_stop(&current.sound);
    state = 2;
}

void Player::stop() {
    release();
    state = 0;
    nowPlaying = NowPlaying{};
    error.clear();
}

void Player::seek(double seconds) {
    Deck& current = impl->deck(impl->current);
    if (!current.loaded || nowPlaying.kind != 1) return;
    dropNext();
    undoSchedule();
    // Phones send any number: a target past what a frame count holds lies past the end all the same,
    // and never turns into frame 0 (or the no-seek marker) through an overflowing conversion.
    const double frame = static_cast<double>(soundRate(current)) * (seconds > 0 ? seconds : 0.0);
    ma_sound_seek_to_pcm_frame(&current.sound, static_cast<ma_uint64>(std::min(frame, kLastSeekFrame)));
}

double Player::position() const {
    const Deck& current = impl->decks[impl->current];
    if (!current.loaded || nowPlaying.kind != 1) return 0;
    return soundPosition(current);
}

// The source's own length unless it is far beyond the one handed in; 0 when there is none.
double Player::sourceLength() const {
    const Deck& current = impl->decks[impl->current];
    if (!current.loaded || nowPlaying.kind != 1) return 0;
    const double length = soundLength(current);
    return duration > 0 && length > duration * kImplausibleLength ? 0 : length;
}

bool Player::durationExact() const {
    return sourceLength() > 0;
}

double Player::lengthSeconds() const {
    const Deck& current = impl->decks[impl->current];
    if (!current.loaded || nowPlaying.kind != 1) return 0;
    const double length = sourceLength();
    return length > 0 ? length : duration;
}

bool Player::hasNext() const { return impl->next >= 0; }

void Player::cancelNext() {
    dropNext();
    undoSchedule();
}

bool Player::prepareNext(const std::string& path, NowPlaying np, double durationSeconds, float gainDb) {
    cancelNext();
    if (!impl->engineReady || nowPlaying.kind != 1) return false;
    int free = -1;
    for (int i = 0; i < kDeckCount && free < 0; ++i) {
        if (i != impl->current && i != impl->fading && i != impl->next) free = i;
    }
    if (free < 0) return false;
    Deck& deck = impl->deck(free);
    if (impl->openDeck(deck, path) != MA_SUCCESS) return false;
    impl->attach(deck);
    nextGain = std::pow(10.0f, std::clamp(gainDb, kMinGainDb, kMaxGainDb) / 20.0f);
    ma_sound_set_volume(&deck.sound, nextGain);
    impl->next = free;
    nextPlaying = std::move(np);
    nextPlaying.kind = 1;
    nextPlaying.path = path;
    nextDuration = durationSeconds;
    return true;
}

void Player::scheduleNext(double start, double nextOffset, double fade) {
    Deck& current = impl->deck(impl->current);
    if (impl->next < 0 || !current.loaded || state != 1) return;
    Deck& next = impl->deck(impl->next);
    const double rate = ma_engine_get_sample_rate(&impl->engine);
    const double now = nowPlaying.kind == 1 ? position() : 0;
    const ma_uint64 at = ma_engine_get_time_in_pcm_frames(&impl->engine) +
                         static_cast<ma_uint64>(std::max(start - now, kMinLeadSeconds) * rate);
    const ma_uint64 fadeFrames = static_cast<ma_uint64>(std::max(fade, 0.0) * rate);
    if (nextOffset > 0) {
        // The prepared sound has never run, so its source can jump now: a seek target would only be
        // carried out at the start time, where a streamed source then answers late.
        ma_data_source_seek_to_pcm_frame(ma_sound_get_data_source(&next.sound),
                                         static_cast<ma_uint64>(soundRate(next) * nextOffset));
    }
    ma_sound_set_start_time_in_pcm_frames(&next.sound, at);
    if (fadeFrames > 0) {
        // A fade bound to the start time would be offset again inside the block where the sound
        // starts; a fade from the sound's first frame begins exactly at the start time.
        ma_sound_set_fade_in_pcm_frames(&next.sound, 0.0f, 1.0f, fadeFrames);
        fadeOut(current, at, fadeFrames);
    } else {
        ma_sound_set_stop_time_in_pcm_frames(&current.sound, at);
    }
    ma_sound_start(&next.sound);
    switchFrame = at;
}

void Player::advance() {
    if (switchFrame != 0) {
        impl->fading = impl->current;
    } else {
        impl->fading = -1;
        impl->deck(impl->current).unload();
    }
    impl->current = impl->next;
    impl->next = -1;
    switchFrame = 0;
    nowPlaying = std::move(nextPlaying);
    nextPlaying = NowPlaying{};
    duration = nextDuration;
    gain = nextGain;
    state = 1;
    advanced = true;
}

void Player::updateFiles() {
    if (impl->fading >= 0) {
        Deck& fading = impl->deck(impl->fading);
        if (!ma_sound_is_playing(&fading.sound) || ma_sound_at_end(&fading.sound)) {
            fading.unload();
            impl->fading = -1;
        }
    }
    if (switchFrame != 0 && ma_engine_get_time_in_pcm_frames(&impl->engine) >= switchFrame) {
        advance();
        return;
    }
    Deck& current = impl->deck(impl->current);
    if (!current.loaded || state != 1) return;
    const bool ended = ma_sound_at_end(&current.sound) ||
                       (switchFrame == 0 && !ma_sound_is_playing(&current.sound) && !waitsForStart(impl->engine, current));
    if (!ended) return;
    if (impl->next < 0) {
        state = 0;
        finished = true;
        return;
    }
    // A prepared deck whose start time still lies ahead keeps waiting for it.
    ma_sound_start(&impl->deck(impl->next).sound);
    advance();
}

void Player::update() {
    if (nowPlaying.kind == 1) {
        updateFiles();
    } else if (impl->radio) {
        updateRadio();
    }
}

void Player::playRadio(const std::string& url, const std::string& name) {
    release();
    error.clear();
    finished = false;
    const bool nameIsUrl = (name.size() >= 7 && name.starts_with("http://")) ||
                           (name.size() >= 8 && name.starts_with("https://"));
    stationName = nameIsUrl ? std::string() : name;
    nowPlaying = NowPlaying{2, "", stationName, "", ""};
    if (!impl->engineReady) {
        state = 4;
        error = "Keine Audioausgabe verfügbar";
        return;
    }
    gain = 1.0f;
    impl->radio = std::make_unique<RadioStream>(url);
    state = 3;
    // Station addresses may carry a login or a token: neither goes into the log.
    log::info("Radio: verbinde mit {}", RadioStream::printableUrl(url));
}

void Player::updateRadio() {
    RadioStream& stream = *impl->radio;
    std::string title = stream.titles.current(stream.framesPlayed());
    if (!title.empty()) nowPlaying.title = std::move(title);
    if (stationName.empty()) nowPlaying.artist = stream.station();
    const int streamState = stream.state.load();
    Deck& current = impl->deck(impl->current);
    if (streamState == 2 && !current.loaded) {
        if (ma_sound_init_from_data_source(&impl->engine, stream.dataSource(), kSourceFlags, current.parent(),
                                           &current.sound) != MA_SUCCESS) {
            error = "Wiedergabe konnte nicht gestartet werden";
            release();
            state = 4;
            return;
        }
        current.loaded = true;
        impl->attach(current);
        ma_sound_start(&current.sound);
        state = 1;
        stream.underrun.store(false);
    } else if (streamState == 2 && state != 2) {
        if (stream.underrun.exchange(false) && stream.bufferedSeconds() < kRadioUnderrunSeconds) state = 3;
        if (state == 3 && stream.bufferedSeconds() > kRadioResumeSeconds) state = 1;
    } else if (streamState == 3) {
        error = stream.errorText();
        log::warn("Radio: {}", error);
        release();
        state = 4;
    }
}

void Player::radioSeek(double seconds) {
    if (!impl->radio || impl->radio->state.load() == 3) return;
    impl->deck(impl->current).unload();
    impl->radio->seekBy(seconds);
    state = 3;
}

void Player::radioGoLive() {
    if (!impl->radio || impl->radio->state.load() == 3) return;
    impl->deck(impl->current).unload();
    impl->radio->goLive();
    state = 3;
}

RadioStream* Player::radio() const {
    return impl->radio.get();
}

void Player::setGain(float linear) {
    gain = linear;
    Deck& current = impl->deck(impl->current);
    if (current.loaded && nowPlaying.kind == 1) ma_sound_set_volume(&current.sound, linear);
}

void Player::setVolume(float v) {
    if (!impl->engineReady) return;
    const float clamped = std::clamp(v, 0.0f, 1.0f);
    ma_engine_set_volume(&impl->engine, clamped * clamped);
}

uint64_t Player::render(float* out, uint64_t frames) {
    if (!impl->offline || !impl->engineReady) return 0;
    for (Deck& deck : impl->decks) seekBeforeTheBlock(deck);
    if (impl->resourceManagerReady) {
        while (ma_resource_manager_process_next_job(&impl->resourceManager) == MA_SUCCESS) {
        }
    }
    ma_uint64 done = 0;
    ma_engine_read_pcm_frames(&impl->engine, out, frames, &done);
    return done;
}

uint64_t Player::engineTime() const {
    return impl->engineReady ? ma_engine_get_time_in_pcm_frames(&impl->engine) : 0;
}

uint32_t Player::sampleRate() const {
    return impl->engineReady ? ma_engine_get_sample_rate(&impl->engine) : 0;
}

uint32_t Player::channels() const {
    return impl->engineReady ? ma_engine_get_channels(&impl->engine) : 0;
}

}  // namespace velm
