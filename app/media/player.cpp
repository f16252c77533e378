/*
 * Wraps one libVLC media player and its instance in a QObject and turns libVLC's event callbacks
 * into Qt signals. On libVLC's event thread, on_event copies each event into a small payload and
 * queues it to the Player's thread. There deliver() updates the derived PlayerState and emits the
 * matching signals. A generation counter, bumped by open() and stop(), tags each queued call so
 * that those of a replaced or stopped input are dropped. Media come from an address or from a
 * ByteSource read through libVLC's callback media, and the reader is interrupted before the input
 * is replaced, stopped or destroyed.
 */
#include "media/player.h"

#include <QMetaObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <string_view>

#include "core/app_log.h"
#include "core/redact.h"
#include "media/engines.h"
#include "media/player_native.h"

namespace zelvo::media {
namespace {

// detach walks only the first attached entries, so the attached events always form a prefix of
// this list in this order.
constexpr std::array<libvlc_event_type_t, 13> kEvents{
    libvlc_MediaPlayerVout,          libvlc_MediaPlayerOpening,     libvlc_MediaPlayerBuffering,
    libvlc_MediaPlayerPlaying,       libvlc_MediaPlayerPaused,      libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerEndReached,    libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerTimeChanged,   libvlc_MediaPlayerLengthChanged,
    libvlc_MediaPlayerAudioVolume,   libvlc_MediaPlayerMuted,       libvlc_MediaPlayerUnmuted};

// Maps an adjust option name to libVLC's constant; any other name, a misspelling included, selects
// Gamma.
unsigned adjust_option(std::string_view name) {
    if (name == "Enable") return libvlc_adjust_Enable;
    if (name == "Contrast") return libvlc_adjust_Contrast;
    if (name == "Brightness") return libvlc_adjust_Brightness;
    if (name == "Hue") return libvlc_adjust_Hue;
    if (name == "Saturation") return libvlc_adjust_Saturation;
    return libvlc_adjust_Gamma;
}

}  // namespace

// The atomics are shared between libVLC's event thread and the Player's thread; attached, state
// and after_buffering are touched only on the Player's thread.
struct Player::Events {
    // Bumped by open() and stop() once the input is gone: events it had posted are dropped.
    std::atomic<unsigned> generation{0};
    // TimeChanged fires many times a second; at most one post is pending and it reads the latest.
    std::atomic<qint64> latest_time{0};
    std::atomic<bool> time_pending{false};
    // Detach must match attach exactly: libVLC aborts on detaching an unknown listener.
    std::size_t attached = 0;
    // Owned by the Player's thread.
    PlayerState state = PlayerState::Idle;
    // The state a Buffering report at 100 % returns to: Opening until Playing has been seen for
    // this input, then Playing.
    PlayerState after_buffering = PlayerState::Opening;

    // What on_event copies out of libVLC's event, so the queued call holds no pointer into
    // libVLC's event structure.
    struct Payload {
        libvlc_event_type_t type;
        int count = 0;
        float percent = 0;
        qint64 value = 0;
    };

    // libVLC's event thread: copies what it needs and posts; never touches the Player's state.
    static void on_event(const libvlc_event_t* event, void* data);
    static void deliver(Player* player, unsigned generation, const Payload& payload);
    static void emit_time(Player* player, unsigned generation);

    // Attaches each type in order and counts each success, so a throw part way leaves attached
    // matching exactly what detach must undo.
    static void attach(Player* player);
    static void detach(Player* player) noexcept;
};

void Player::Events::attach(Player* player) {
    auto* manager = libvlc_media_player_event_manager(player->native_->player);
    auto& events = *player->events_;
    for (auto type : kEvents) {
        if (libvlc_event_attach(manager, type, &Events::on_event, player) != 0)
            throw VlcError("libvlc_event_attach falhou");
        ++events.attached;
    }
}

void Player::Events::detach(Player* player) noexcept {
    auto& events = *player->events_;
    if (events.attached == 0) return;
    // libVLC sends events under the manager's lock, so once this returns no callback is running.
    auto* manager = libvlc_media_player_event_manager(player->native_->player);
    for (std::size_t i = 0; i < events.attached; ++i)
        libvlc_event_detach(manager, kEvents[i], &Events::on_event, player);
    events.attached = 0;
}

void Player::Events::on_event(const libvlc_event_t* event, void* data) {
    auto* player = static_cast<Player*>(data);
    auto& events = *player->events_;
    // Read when libVLC raises the event, so an open() or stop() that runs before delivery makes
    // the queued call stale.
    const unsigned generation = events.generation.load();
    Payload payload{event->type};
    switch (event->type) {
    case libvlc_MediaPlayerTimeChanged:
        events.latest_time.store(event->u.media_player_time_changed.new_time);
        // exchange returns the previous flag: while a post is pending, only latest_time changes.
        // Three TimeChanged events before the loop runs give one post, and it emits the third
        // time.
        if (events.time_pending.exchange(true)) return;
        // The Player is the context: once it is destroyed the pending call is dropped.
        QMetaObject::invokeMethod(
            player, [player, generation] { emit_time(player, generation); }, Qt::QueuedConnection);
        return;
    case libvlc_MediaPlayerVout: payload.count = event->u.media_player_vout.new_count; break;
    case libvlc_MediaPlayerBuffering: payload.percent = event->u.media_player_buffering.new_cache; break;
    case libvlc_MediaPlayerLengthChanged: payload.value = event->u.media_player_length_changed.new_length; break;
    default: break;
    }
    QMetaObject::invokeMethod(
        player, [player, generation, payload] { deliver(player, generation, payload); }, Qt::QueuedConnection);
}

void Player::Events::emit_time(Player* player, unsigned generation) {
    auto& events = *player->events_;
    // Cleared before reading, so a time stored after the read posts again.
    events.time_pending.store(false);
    if (generation != events.generation.load()) return;
    emit player->time_changed(events.latest_time.load());
}

void Player::Events::deliver(Player* player, unsigned generation, const Payload& payload) {
    auto& events = *player->events_;
    const bool about_player = payload.type == libvlc_MediaPlayerAudioVolume ||
                              payload.type == libvlc_MediaPlayerMuted || payload.type == libvlc_MediaPlayerUnmuted;
    // The sound output outlives the media, so its events are never stale.
    if (!about_player && generation != events.generation.load()) return;
    const PlayerState before = events.state;
    auto enter = [&](PlayerState state) { events.state = state; };
    // A slot may open another media or delete the Player; nothing of this event follows then.
    QPointer<Player> alive(player);
    switch (payload.type) {
    case libvlc_MediaPlayerVout: emit player->video_output(payload.count); break;
    case libvlc_MediaPlayerOpening:
        // Opening also resets after_buffering, so a new input's full cache does not jump back to
        // Playing.
        enter(events.after_buffering = PlayerState::Opening);
        emit player->opening();
        break;
    case libvlc_MediaPlayerBuffering:
        // libVLC reports the cache level before and during playback without a state of its own:
        // below 100 % the player is buffering, at 100 % it is back where it was.
        if (events.state == PlayerState::Opening || events.state == PlayerState::Buffering ||
            events.state == PlayerState::Playing)
            enter(payload.percent < 100.0f ? PlayerState::Buffering : events.after_buffering);
        // buffering() goes out in every state. From Playing, 40 % enters Buffering and a later 100
        // % returns to after_buffering (Playing). While Paused or Stopped, only the signal is
        // sent.
        emit player->buffering(payload.percent);
        break;
    case libvlc_MediaPlayerPlaying:
        // Playing becomes the state that a later full cache returns to.
        enter(events.after_buffering = PlayerState::Playing);
        emit player->playing();
        break;
    case libvlc_MediaPlayerPaused:
        enter(PlayerState::Paused);
        emit player->paused();
        break;
    case libvlc_MediaPlayerStopped:
        // libVLC also reports Stopped when the input ends after its end or error; the player
        // stays Ended or Error then (stop() itself never comes through here).
        if (events.state != PlayerState::Ended && events.state != PlayerState::Error) enter(PlayerState::Stopped);
        emit player->stopped();
        break;
    case libvlc_MediaPlayerEndReached:
        enter(PlayerState::Ended);
        emit player->end_reached();
        break;
    case libvlc_MediaPlayerEncounteredError:
        enter(PlayerState::Error);
        emit player->error_occurred();
        break;
    case libvlc_MediaPlayerLengthChanged: emit player->length_changed(payload.value); break;
    case libvlc_MediaPlayerAudioVolume:
    case libvlc_MediaPlayerMuted:
    case libvlc_MediaPlayerUnmuted: emit player->volume_changed(); break;
    default: break;
    }
    // Nothing more is sent if a slot deleted the Player or opened or stopped another input.
    // state_changed fires only when this event really moved the state.
    if (!alive || generation != player->events_->generation.load()) return;
    if (player->events_->state != before) emit player->state_changed(player->events_->state);
}

// Makes the instance, its player and the listeners in that order. A throw undoes whatever was
// already made, in reverse order, and rethrows.
Player::Player(const Options& instance_options, QObject* parent)
    : QObject(parent), native_(std::make_unique<Native>()), events_(std::make_unique<Events>()) {
    try {
        native_->instance = new_instance(instance_options);
        // Read with the tests' extra options added, so an injected --aout is what is recorded here
        // and what sibling players copy.
        native_->aout = option_value(with_extra_options(instance_options), "--aout");
        native_->player = new_player(native_->instance);
        Events::attach(this);
    } catch (...) {
        Events::detach(this);
        if (native_->player) libvlc_media_player_release(native_->player);
        if (native_->instance) libvlc_release(native_->instance);
        throw;
    }
    // The surfaces need the double-clicks and keys, not libVLC.
    libvlc_video_set_mouse_input(native_->player, 0);
    libvlc_video_set_key_input(native_->player, 0);
}

// The retain is taken before anything can throw and the catch gives it back, so the shared
// instance's reference count stays balanced on both paths.
Player::Player(Player& sibling, QObject* parent)
    : QObject(parent), native_(std::make_unique<Native>()), events_(std::make_unique<Events>()) {
    native_->instance = sibling.native_->instance;
    native_->aout = sibling.native_->aout;
    libvlc_retain(native_->instance);
    try {
        native_->player = new_player(native_->instance);
        Events::attach(this);
    } catch (...) {
        Events::detach(this);
        if (native_->player) libvlc_media_player_release(native_->player);
        libvlc_release(native_->instance);
        throw;
    }
    libvlc_video_set_mouse_input(native_->player, 0);
    libvlc_video_set_key_input(native_->player, 0);
}

// Listeners go first so no callback reaches a Player being torn down. The reader is interrupted
// before the input reading from it is stopped, and the instance is released last, after everything
// made from it.
Player::~Player() {
    Events::detach(this);
    interrupt_reader();
    libvlc_media_player_stop(native_->player);
    libvlc_media_player_release(native_->player);
    if (native_->equalizer) libvlc_audio_equalizer_release(native_->equalizer);
    libvlc_release(native_->instance);
}

namespace {

// Called by libVLC on each open of the callback media. Each open gets its own heap copy of the
// holder's shared_ptr, which reader_close deletes, so the ByteSource lives as long as any open
// input uses it.
int reader_open(void* opaque, void** data, uint64_t* size) {
    *data = new std::shared_ptr<ByteSource>(*static_cast<std::shared_ptr<ByteSource>*>(opaque));
    *size = UINT64_MAX;  // a live stream: no known length
    return 0;
}

ssize_t reader_read(void* data, unsigned char* out, size_t len) {
    return static_cast<ssize_t>((*static_cast<std::shared_ptr<ByteSource>*>(data))->read(out, len));
}

void reader_close(void* data) { delete static_cast<std::shared_ptr<ByteSource>*>(data); }

}  // namespace

// Keeps libVLC's version text up to the first space, dropping any words after the number; the same
// number fills both product tokens.
std::string Player::engine_user_agent() {
    std::string version = libvlc_get_version();
    version = version.substr(0, version.find(' '));
    return "VLC/" + version + " LibVLC/" + version;
}

void Player::interrupt_reader() {
    if (reader_) reader_->interrupt();
}

// Without a reader this is the address open. The holder is the opaque pointer libVLC's callbacks
// copy from, so it is kept in reader_holder_ while this media is current. No seek callback is
// given, so libVLC treats the stream as not seekable. On any failure the holder is freed on return
// and the Player is unchanged.
bool Player::open(const std::string& source, const Options& media_options, std::shared_ptr<ByteSource> reader) {
    if (!reader) return open(source, media_options);
    if (source.empty()) {
        app_log::warning("Midia sem endereco recusada");
        return false;
    }
    auto holder = std::make_unique<std::shared_ptr<ByteSource>>(reader);
    libvlc_media_t* media =
        libvlc_media_new_callbacks(native_->instance, reader_open, reader_read, nullptr, reader_close, holder.get());
    if (!media) {
        app_log::warning("Midia recusada: " + redact_url(source));
        return false;
    }
    try {
        add_media_options(media, media_options);
    } catch (const std::exception& e) {
        libvlc_media_release(media);
        app_log::warning("Midia recusada: " + redact_url(source) + " (" + redact_text(e.what()) + ")");
        return false;
    }
    // The old reader is interrupted before set_media ends the old input; only after that are
    // reader_ and the holder replaced.
    interrupt_reader();
    libvlc_media_player_set_media(native_->player, media);
    // set_media keeps its own reference, so this drops only the one the creation returned.
    libvlc_media_release(media);
    reader_ = std::move(reader);
    reader_holder_ = std::move(holder);
    // fetch_add returns the old value: from 4 the generation becomes 5, and every call queued with
    // 4 is dropped.
    const unsigned generation = events_->generation.fetch_add(1) + 1;
    source_ = source;
    const PlayerState before = events_->state;
    events_->state = PlayerState::Idle;
    events_->after_buffering = PlayerState::Opening;
    // Idle is announced through the event loop only when the state changed; a later open or stop
    // before it runs suppresses it through the generation check.
    if (before != PlayerState::Idle)
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == events_->generation.load()) emit state_changed(PlayerState::Idle);
            },
            Qt::QueuedConnection);
    return true;
}

// new_media or add_media_options may throw. Either way, any media made so far is released, the
// reason is logged with the address and message redacted, and the current media stays as it was.
bool Player::open(const std::string& source, const Options& media_options) {
    if (source.empty()) {
        app_log::warning("Midia sem endereco recusada");
        return false;
    }
    libvlc_media_t* media = nullptr;
    try {
        media = new_media(native_->instance, source);
        add_media_options(media, media_options);
    } catch (const std::exception& e) {
        if (media) libvlc_media_release(media);
        app_log::warning("Midia recusada: " + redact_url(source) + " (" + redact_text(e.what()) + ")");
        return false;
    }
    interrupt_reader();
    libvlc_media_player_set_media(native_->player, media);
    libvlc_media_release(media);
    // An address media has no reader, so the previous reader, already interrupted, is dropped.
    reader_.reset();
    reader_holder_.reset();
    // set_media has ended the previous input, so every event it sent is already posted.
    const unsigned generation = events_->generation.fetch_add(1) + 1;
    source_ = source;
    const PlayerState before = events_->state;
    events_->state = PlayerState::Idle;
    events_->after_buffering = PlayerState::Opening;
    // Queued like libVLC's events, so no slot runs inside open().
    if (before != PlayerState::Idle)
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == events_->generation.load()) emit state_changed(PlayerState::Idle);
            },
            Qt::QueuedConnection);
    return true;
}

// True when libVLC accepted the request; the state itself changes only as the events arrive.
bool Player::play() { return libvlc_media_player_play(native_->player) == 0; }

void Player::set_pause(bool paused) { libvlc_media_player_set_pause(native_->player, paused ? 1 : 0); }

// The state is Stopped at once. stopped() and state_changed are queued under the new generation,
// so a libVLC Stopped from this input is never delivered, and a later open or stop suppresses
// both. state_changed follows only if the state had been something else and the Player survived
// the stopped() slots.
void Player::stop() {
    interrupt_reader();
    libvlc_media_player_stop(native_->player);
    // The input is gone: whatever it still had queued (its Stopped included) no longer applies.
    const unsigned generation = events_->generation.fetch_add(1) + 1;
    const bool changed = events_->state != PlayerState::Stopped;
    events_->state = PlayerState::Stopped;
    QMetaObject::invokeMethod(
        this,
        [this, generation, changed] {
            if (generation != events_->generation.load()) return;
            QPointer<Player> alive(this);
            emit stopped();
            if (alive && changed && generation == events_->generation.load())
                emit state_changed(PlayerState::Stopped);
        },
        Qt::QueuedConnection);
}

PlayerState Player::state() const { return events_->state; }

bool Player::is_active() const {
    switch (events_->state) {
    case PlayerState::Opening:
    case PlayerState::Buffering:
    case PlayerState::Playing:
    case PlayerState::Paused: return true;
    default: return false;
    }
}

bool Player::set_surface(quintptr native_window) {
    return set_native_window(native_->player, native_window);
}

// Values outside 0..200 are refused without asking libVLC.
bool Player::set_volume(int volume) {
    if (volume < 0 || volume > 200) return false;
    return libvlc_audio_set_volume(native_->player, volume) == 0;
}

int Player::volume() const { return libvlc_audio_get_volume(native_->player); }

void Player::set_mute(bool muted) { libvlc_audio_set_mute(native_->player, muted ? 1 : 0); }

std::optional<bool> Player::muted() const {
    const int state = libvlc_audio_get_mute(native_->player);
    // A negative answer from libVLC means there is no audio output to ask.
    if (state < 0) return std::nullopt;
    return state != 0;
}

// Switching off detaches first and frees the old equalizer only after libVLC accepted that. A new
// setting is built in a fresh equalizer; on any refusal it is freed and the previous one stays.
// Otherwise the previous one is freed and the new one kept in native_->equalizer until replaced.
bool Player::set_equalizer(std::optional<float> preamp_db, const std::array<float, 10>& bands_db) {
    if (!preamp_db) {
        if (libvlc_media_player_set_equalizer(native_->player, nullptr) != 0) return false;
        if (native_->equalizer) libvlc_audio_equalizer_release(native_->equalizer);
        native_->equalizer = nullptr;
        return true;
    }
    libvlc_equalizer_t* equalizer = libvlc_audio_equalizer_new();
    if (!equalizer) return false;
    // libVLC clamps the amplitudes and refuses only what is no number.
    bool ok = libvlc_audio_equalizer_set_preamp(equalizer, *preamp_db) == 0;
    // Stops at the first band libVLC refuses.
    for (unsigned band = 0; ok && band < bands_db.size(); ++band)
        ok = libvlc_audio_equalizer_set_amp_at_index(equalizer, bands_db[band], band) == 0;
    if (!ok || libvlc_media_player_set_equalizer(native_->player, equalizer) != 0) {
        libvlc_audio_equalizer_release(equalizer);
        return false;
    }
    if (native_->equalizer) libvlc_audio_equalizer_release(native_->equalizer);
    native_->equalizer = equalizer;
    return true;
}

qint64 Player::length_ms() { return libvlc_media_player_get_length(native_->player); }

qint64 Player::time_ms() { return libvlc_media_player_get_time(native_->player); }

// Always holds a value: libVLC's 0 becomes false, anything else true.
std::optional<bool> Player::seekable() { return libvlc_media_player_is_seekable(native_->player) != 0; }

void Player::set_time_ms(qint64 ms) { libvlc_media_player_set_time(native_->player, ms); }

bool Player::set_rate(float rate) { return libvlc_media_player_set_rate(native_->player, rate) == 0; }

float Player::rate() { return libvlc_media_player_get_rate(native_->player); }

namespace {

// Copies the id and name of each entry, an absent name as "", then frees libVLC's list; a null
// list gives an empty vector.
std::vector<Player::Track> take_tracks(libvlc_track_description_t* list) {
    std::vector<Player::Track> out;
    for (auto* t = list; t != nullptr; t = t->p_next) out.push_back({t->i_id, t->psz_name ? t->psz_name : ""});
    if (list) libvlc_track_description_list_release(list);
    return out;
}

}  // namespace

std::vector<Player::Track> Player::audio_tracks() const {
    return take_tracks(libvlc_audio_get_track_description(native_->player));
}

std::vector<Player::Track> Player::subtitle_tracks() const {
    return take_tracks(libvlc_video_get_spu_description(native_->player));
}

int Player::audio_track() const { return libvlc_audio_get_track(native_->player); }

int Player::subtitle_track() const { return libvlc_video_get_spu(native_->player); }

bool Player::set_audio_track(int id) { return libvlc_audio_set_track(native_->player, id) == 0; }

bool Player::set_subtitle_track(int id) { return libvlc_video_set_spu(native_->player, id) == 0; }

std::optional<std::pair<unsigned, unsigned>> Player::video_size() {
    unsigned w = 0, h = 0;
    // A zero width or height counts as no video, the same as libVLC's failure.
    if (libvlc_video_get_size(native_->player, 0, &w, &h) != 0 || w == 0 || h == 0) return std::nullopt;
    return std::pair{w, h};
}

bool Player::take_snapshot(const std::string& path) {
    // Width and height 0 ask libVLC for the video's own size.
    return libvlc_video_take_snapshot(native_->player, 0, path.c_str(), 0, 0) == 0;
}

// Idle carries libVLC's name for its initial state.
const char* Player::state_name(PlayerState state) {
    switch (state) {
    case PlayerState::Idle: return "NothingSpecial";
    case PlayerState::Opening: return "Opening";
    case PlayerState::Buffering: return "Buffering";
    case PlayerState::Playing: return "Playing";
    case PlayerState::Paused: return "Paused";
    case PlayerState::Stopped: return "Stopped";
    case PlayerState::Ended: return "Ended";
    case PlayerState::Error: return "Error";
    }
    return "?";
}

void Player::set_scale(float scale) { libvlc_video_set_scale(native_->player, scale); }

void Player::set_aspect_ratio(const std::optional<std::string>& ratio) {
    libvlc_video_set_aspect_ratio(native_->player, ratio ? ratio->c_str() : nullptr);
}

// A null option is ignored; any other name goes through adjust_option.
void Player::set_adjust_int(const char* option, int value) {
    if (!option) return;
    libvlc_video_set_adjust_int(native_->player, adjust_option(option), value);
}

// True for any non-null option, since libVLC's setter gives no answer.
bool Player::set_adjust_float(const char* option, float value) {
    if (!option) return false;
    libvlc_video_set_adjust_float(native_->player, adjust_option(option), value);
    return true;
}

// A null option reads as 0.
int Player::adjust_int(const char* option) const {
    return option ? libvlc_video_get_adjust_int(native_->player, adjust_option(option)) : 0;
}

float Player::adjust_float(const char* option) const {
    return option ? libvlc_video_get_adjust_float(native_->player, adjust_option(option)) : 0.0f;
}

}  // namespace zelvo::media
