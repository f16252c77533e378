#pragma once
// The main player's sound: equalizer, effects, output format, device, delay, channel mode and
// gain applied from the settings at every play and after each change; the adjustments window
// ("🔊 Áudio", "▣ Imagem", the settings menu) and the About window (the brand button and the About
// menu). Only the main player is touched.
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/audio_engine.h"
#include "features/audio_fx/audio_video_dialog.h"
#include "features/feature.h"
#include "host/channel_source.h"
#include "host/host_events.h"
#include "host/playback_host.h"
#include "host/translator.h"
#include "host/window_chrome.h"

class QWidget;

namespace zelvo {
class SettingsStore;
namespace media {
class Player;
}

class AudioFxFeature final : public QObject, public Feature {
    Q_OBJECT
public:
    AudioFxFeature(host::PlaybackHost& playback, host::ChannelSource& channels,
                   host::WindowChrome& chrome, host::Translator& translator,
                   host::HostEvents& events);
    ~AudioFxFeature() override;
    void start() override;
    void shutdown() override;
    // "Efeitos de áudio VLC (libvlccore)": whether the live effects can be reached.
    std::vector<NamedCheck> self_checks() override;

    // ---- the sound steps, on the main player ----
    // The equalizer inside the effects chain, else libVLC's standard equalizer. True when either
    // took.
    bool apply_equalizer();
    // The effects chain and its variables; true when at least one output took them.
    bool apply_fx(const std::optional<audio_engine::EqResult>& eq = std::nullopt);
    // Effects, device, delay and channel mode; each attempted on its own.
    void apply_extras();
    // The volume with the extra gain, and mute.
    void apply_volume();
    // The stereo or Dolby Surround channel mode of the output format.
    void apply_spatial_output();
    // Everything, in the order a new play needs.
    void apply_all();
    // A/B: the equalizer flat without touching the chain (the real curve returns with
    // apply_equalizer).
    void flatten_equalizer();
    // The sync slider's value on the player (minus the speakers' picture delay).
    bool set_audio_delay(int ms);
    struct Outcome {
        bool ok = false;
        QString message;
    };
    // A new output format or system spatial option: the media restarts with its new start options;
    // time and pause come back once it plays again.
    Outcome apply_profile_now();
    // Texts of the status line.
    QString active_effects_text();

    media::Player* player() const;
    SettingsStore& settings() const;
    std::string current_url() const;
    host::Translator& translator() const { return translator_; }

    // ---- what other features plug in ----
    // The picture delay of the network speakers (ms); the sound is advanced by it.
    void set_audio_shift_source(std::function<int()> source) { audio_shift_ = std::move(source); }
    int audio_shift_ms() const;
    // A card of the output tab (Bluetooth, speakers): built each time the window opens.
    using OutputCard = std::function<QWidget*(QWidget* parent)>;
    void add_output_card(OutputCard card) { cards_.push_back(std::move(card)); }
    const std::vector<OutputCard>& output_cards() const { return cards_; }

    // ---- windows ----
    // "audio", "spatial", "output", "image"/"video".
    void open_controls(const QString& tab);
    void open_about();
    // The adjustments window while it is open (tests).
    AudioVideoEqualizerDialog* controls() const { return dialog_; }

    // The runtime error report (log and runtime_error.log) for a step of this feature.
    static void write_runtime_error(const QString& where, std::exception_ptr error,
                                    std::source_location site = std::source_location::current());

signals:
    // After every apply of the effects (the window's status line follows).
    void effects_applied(bool ok);

private:
    void on_playing();

    host::PlaybackHost& playback_;
    host::ChannelSource& channels_;
    host::WindowChrome& chrome_;
    host::Translator& translator_;
    host::HostEvents& events_;
    std::function<int()> audio_shift_;
    std::vector<OutputCard> cards_;
    QPointer<AudioVideoEqualizerDialog> dialog_;
    QPointer<QObject> player_link_;
    // The chain last set and where (step 3: set again only when either changed).
    std::optional<std::string> last_chain_;
    media::Player* last_player_ = nullptr;
    // A restart in progress: what to give back once the media plays again.
    struct Restore {
        qint64 time_ms = 0;
        qint64 length_ms = 0;
        bool paused = false;
    };
    std::optional<Restore> restore_;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
};

}  // namespace zelvo
