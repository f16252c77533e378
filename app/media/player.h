#pragma once
// One libVLC instance with its media player, equalizer and events, as the rest of the program sees
// it. libVLC's callbacks are re-emitted as signals on the thread that owns the Player (the window
// thread); nothing outside app/media touches a libVLC type.
#include <QObject>
#include <QtGlobal>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_source.h"
#include "media/player_control.h"

namespace zelvo::media {

class RendererItem;

using Options = std::vector<std::string>;

// Derived from libVLC's events as they are delivered. Ended and Error stay until the next open,
// play or stop: libVLC's Stopped after them only says that the finished input is gone.
enum class PlayerState { Idle, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };

class Player : public QObject, public playback::PlayerControl {
    Q_OBJECT
public:
    // A new instance with these options (plus the tests' extra options) and its player.
    // Throws VlcError with libVLC's message when either cannot be made.
    explicit Player(const Options& instance_options, QObject* parent = nullptr);
    // Another player on the sibling's instance (same options and audio output); the instance goes
    // with the last player that uses it.
    Player(Player& sibling, QObject* parent);
    // Detaches the events, stops and releases player, equalizer and instance.
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Replaces the media with a new one for a URL or local path with these options; false (and
    // the reason logged, address redacted) when libVLC refused it. Does not start playback. The
    // state becomes Idle and events the previous media still had queued are dropped.
    bool open(const std::string& source, const Options& media_options = {});
    // The same, reading the bytes from reader instead of the address (kept as source()); the
    // reader is interrupted when this media is replaced or stopped.
    bool open(const std::string& source, const Options& media_options, std::shared_ptr<ByteSource> reader);
    // The source of the current media ("" when none).
    const std::string& source() const { return source_; }
    bool play();
    void set_pause(bool paused);
    // The state is Stopped at once; stopped() follows from the event loop, and nothing else of
    // the stopped input is delivered.
    void stop();

    PlayerState state() const;
    // Opening, buffering, playing or paused.
    bool is_active() const;

    // Video output into a native window (X11 id, HWND, NSView); false for 0 and where the platform
    // has none.
    bool set_surface(quintptr native_window);

    // Volume 0..200 (libVLC's scale); returns libVLC's answer (false before an audio output exists,
    // and for a value outside that range). The output applies it asynchronously.
    bool set_volume(int volume);
    // As the output last reported it; -1 while there is no audio output.
    int volume() const;
    void set_mute(bool muted);
    // As the output reports it; nullopt while there is no audio output.
    std::optional<bool> muted() const;

    // Playback speed (1.0 normal); false when libVLC refused it.
    bool set_rate(float rate);
    float rate();
    // Audio and subtitle tracks as libVLC describes them (id and name); empty before the media
    // reported its streams. Selecting takes an id of the list (-1: none, for audio the sound off).
    struct Track {
        int id = -1;
        std::string name;
    };
    std::vector<Track> audio_tracks() const;
    std::vector<Track> subtitle_tracks() const;
    int audio_track() const;
    int subtitle_track() const;
    bool set_audio_track(int id);
    bool set_subtitle_track(int id);
    // The size of video output 0 (nullopt without video).
    std::optional<std::pair<unsigned, unsigned>> video_size();
    // A PNG of video output 0 at the video's own size; false when there is no video output or
    // libVLC could not write it.
    bool take_snapshot(const std::string& path);
    // The User-Agent the engine sends for http(s) ("VLC/3.0.x LibVLC/3.0.x").
    static std::string engine_user_agent();
    // The state's name as the engine calls it ("Playing", "Ended", "NothingSpecial"...).
    static const char* state_name(PlayerState state);

    // Ten-band equalizer; nullopt switches it off. Amplitudes in dB, clamped by libVLC.
    bool set_equalizer(std::optional<float> preamp_db, const std::array<float, 10>& bands_db = {});

    // libVLC's own equalizer presets (name as libVLC gives it, amplitudes rounded to 0.1 dB).
    struct EqualizerPreset {
        std::string name;
        double preamp = 0;
        std::array<double, 10> bands{};
    };
    static std::vector<EqualizerPreset> equalizer_presets();

    // Output devices of the current audio output module ({id, description}).
    struct AudioDevice {
        std::string id;
        std::string description;
    };
    std::vector<AudioDevice> audio_devices() const;
    // "" is the system default. libVLC answers nothing; false only when there is no output yet.
    bool set_audio_device(const std::string& id);
    // Positive delays the sound (microseconds, libVLC's unit).
    bool set_audio_delay_us(qint64 delay_us);
    qint64 audio_delay_us() const;
    // libVLC's channel mode: 1 stereo, 2 reversed, 3 left, 4 right, 5 Dolby Surround.
    bool set_audio_channel(int mode);
    int audio_channel() const;

    // PlayerControl: seek and picture.
    qint64 length_ms() override;
    qint64 time_ms() override;
    std::optional<bool> seekable() override;
    void set_time_ms(qint64 ms) override;
    void set_scale(float scale) override;
    void set_aspect_ratio(const std::optional<std::string>& ratio) override;
    void set_adjust_int(const char* option, int value) override;
    bool set_adjust_float(const char* option, float value) override;
    // The adjust filter's values as libVLC holds them.
    int adjust_int(const char* option) const;
    float adjust_float(const char* option) const;

    // Sends the next media to a network renderer (an empty item: back to the local screen);
    // libVLC's result, 0 when it took the renderer. Defined with the renderers.
    int set_renderer(const RendererItem& item);

    // For code inside app/media only (renderers, audio tap): the native handles.
    struct Native;
    Native& native() const { return *native_; }

signals:
    void video_output(int count);
    void opening();
    void buffering(float percent);
    void playing();
    void paused();
    void stopped();
    void end_reached();
    void error_occurred();
    void time_changed(qint64 ms);
    void length_changed(qint64 ms);
    void volume_changed();
    void state_changed(zelvo::media::PlayerState state);

private:
    // Event bookkeeping shared with libVLC's event thread; defined in player.cpp.
    struct Events;

    std::unique_ptr<Native> native_;
    std::unique_ptr<Events> events_;
    std::string source_;
    // The current media's reader (null for an address) and the holder its callbacks copy from.
    std::shared_ptr<ByteSource> reader_;
    std::unique_ptr<std::shared_ptr<ByteSource>> reader_holder_;
    void interrupt_reader();
};

}  // namespace zelvo::media
