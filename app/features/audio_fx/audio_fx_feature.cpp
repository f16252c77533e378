/*
 * Applies the main player's sound settings and opens the adjustment and About windows. start
 * registers a media-options callback with the playback host, hooks the player's playing signal and
 * binds four window actions; shutdown clears the running flag, closes an open adjustments window,
 * drops the player connections and disables those actions. Each play runs apply_all, which reads
 * the settings map through the channel source and pushes volume, equalizer, channel mode and the
 * remaining extras to the player; the adjustments dialog calls the same steps after its changes.
 * apply_profile_now restarts the current media and leaves a Restore that on_playing consumes once
 * the media plays again. last_chain_ and last_player_ remember the effects chain last set, so an
 * unchanged chain is not rebuilt.
 */
#include "features/audio_fx/audio_fx_feature.h"

#include <QAction>
#include <memory>

#include "core/app_log.h"
#include "core/settings_model.h"
#include "core/settings_store.h"
#include "features/audio_fx/about_dialog.h"
#include "features/audio_fx/audio_video_dialog.h"
#include "media/player.h"
#include "media/vlc_fx.h"
#include "ui/error_text.h"

namespace zelvo {
namespace {

namespace ae = audio_engine;

const QString kStepEqualizer = QStringLiteral("equalizador/spatial de áudio principal");
const QString kStepEffects = QStringLiteral("efeitos de áudio do player principal");
const QString kStepSpatial = QStringLiteral("Spatial & Surround do player principal");
const QString kStepProfile = QStringLiteral("aplicar perfil Spatial & Surround");

bool is_network_source(const std::string& source) {
    for (const char* scheme : {"http://", "https://", "rtsp://", "rtmp://", "udp://"})
        if (source.rfind(scheme, 0) == 0) return true;
    return false;
}

}  // namespace

AudioFxFeature::AudioFxFeature(host::PlaybackHost& playback, host::ChannelSource& channels,
                               host::WindowChrome& chrome, host::Translator& translator,
                               host::HostEvents& events)
    : Feature(QStringLiteral("audio e imagem")),
      playback_(playback),
      channels_(channels),
      chrome_(chrome),
      translator_(translator),
      events_(events) {}

AudioFxFeature::~AudioFxFeature() = default;

void AudioFxFeature::start() {
    started_ = true;
    *alive_ = true;
    // Output formats are media start options: every main media carries them.
    // The window keeps the contribution for its life; it answers only while the feature runs.
    std::weak_ptr<bool> alive = alive_;
    // The callback captures a weak flag and a raw pointer to the channel source, not this, because
    // the playback host keeps it for the window's life, longer than the feature may run.
    host::ChannelSource* channels = &channels_;
    playback_.add_media_options([alive, channels](const Channel&) {
        // lock fails once the feature is destroyed, and *running is false after shutdown; in
        // either case the media starts with no extra options.
        const auto running = alive.lock();
        return running && *running ? ae::output_media_options(channels->settings().map())
                                   : std::vector<std::string>{};
    });
    if (auto* p = player()) {
        // The audio output exists only once the media plays: that is when the sound is applied.
        connect(p, &media::Player::playing, this, [this] { on_playing(); });
    }
    chrome_.bind_action(QStringLiteral("audio_controls"),
                        [this] { open_controls(QStringLiteral("audio")); });
    chrome_.bind_action(QStringLiteral("image_controls"),
                        [this] { open_controls(QStringLiteral("image")); });
    chrome_.bind_action(QStringLiteral("about"), [this] { open_about(); });
    // The technical-info action opens the same About window.
    chrome_.bind_action(QStringLiteral("technical_info"), [this] { open_about(); });
}

void AudioFxFeature::shutdown() {
    started_ = false;
    *alive_ = false;
    // Rejecting the open dialog ends its exec(), so open_controls returns and clears dialog_.
    if (dialog_) dialog_->reject();
    // Drops every connection from the player to this feature, the playing hook made in start among
    // them.
    if (auto* p = player()) disconnect(p, nullptr, this, nullptr);
    // The actions stay bound to their lambdas; disabling them is what keeps the user from reaching
    // a stopped feature.
    for (const char* id : {"audio_controls", "image_controls", "about", "technical_info"})
        if (auto* action = chrome_.action(QLatin1String(id))) action->setEnabled(false);
}

std::vector<Feature::NamedCheck> AudioFxFeature::self_checks() {
    auto check = []() -> Check {
        // The check only asks whether the live-effects module loaded; it does not touch the
        // player.
        if (media::vlc_fx::available())
            return {true, QStringLiteral("libvlccore do VLC carregado")};
        return {false, QStringLiteral("libvlccore indisponível")};
    };
    return {{QStringLiteral("Efeitos de áudio VLC (libvlccore)"), check}};
}

media::Player* AudioFxFeature::player() const {
    return playback_.main_player();
}

SettingsStore& AudioFxFeature::settings() const {
    return channels_.settings();
}

std::string AudioFxFeature::current_url() const {
    const auto channel = playback_.current_channel();
    // An empty string means nothing plays; callers such as the per-channel delay lookup receive it
    // as is.
    return channel ? std::string(channel->url()) : std::string();
}

int AudioFxFeature::audio_shift_ms() const {
    // With no shift source plugged in the shift is 0, and the slider value reaches the player
    // unchanged.
    return audio_shift_ ? audio_shift_() : 0;
}

void AudioFxFeature::write_runtime_error(const QString& where, std::exception_ptr error, std::source_location site) {
    zelvo::write_runtime_error(where.toStdString(), error, site);
}

// ---- the steps ----

bool AudioFxFeature::apply_fx(const std::optional<ae::EqResult>& eq) {
    auto* p = player();
    // No main player: nothing is applied and, unlike the failure paths below, no effects_applied
    // is emitted.
    if (!p) return false;
    bool ok = false;
    try {
        const json& map = settings().map();
        // A result the caller already computed is reused; apply_equalizer passes one so the curve
        // is computed once per call.
        const ae::EqResult result = eq ? *eq : ae::compute_eq(map);
        const ae::FilterSet fx = ae::build_fx(map, ae::SPATIAL_PROFILES, result);
        // A chain change rebuilds the filters (a gap in the sound); parameters alone are heard at
        // once. An output libVLC made anew has lost the chain: its live value tells.
        const bool set_chain = !last_chain_ || *last_chain_ != fx.chain || last_player_ != p ||
                               media::vlc_fx::current_chain(p) != fx.chain;
        // count is the number of outputs that took the chain and parameters; 0 means none did.
        const int count = media::vlc_fx::apply(p, fx.chain, fx.params, set_chain);
        // Remembered only when the chain was set and took, so a failed set is tried again on the
        // next apply.
        if (set_chain && count > 0) {
            last_chain_ = fx.chain;
            last_player_ = p;
            app_log::info(
                "Efeitos de audio: " + (fx.chain.empty() ? std::string("nenhum") : fx.chain) +
                " (" + std::to_string(count) + " saida[s])");
        }
        ok = count > 0;
    } catch (...) {
        write_runtime_error(kStepEffects, std::current_exception());
    }
    // Emitted after success, failure and exception alike, so the status line always follows.
    emit effects_applied(ok);
    return ok;
}

bool AudioFxFeature::apply_equalizer() {
    auto* p = player();
    if (!p) return false;
    try {
        const ae::EqResult eq = ae::compute_eq(settings().map());
        // The chain route is tried first; when the effects module is missing or no output takes
        // the chain, the code falls through to the player's own equalizer.
        if (media::vlc_fx::available() && apply_fx(eq)) return true;
        // libVLC's own equalizer replaces the output's chain: the other effects are gone until
        // the chain is set again, so it is forgotten.
        last_chain_.reset();
        // An inactive result removes the equalizer entirely rather than setting a flat curve.
        if (!eq.active) return p->set_equalizer(std::nullopt);
        std::array<float, 10> bands{};
        for (std::size_t i = 0; i < bands.size(); ++i) bands[i] = static_cast<float>(eq.bands[i]);
        // The preamp goes through ae::libvlc_preamp before reaching the player; the bands are
        // narrowed to float one by one.
        return p->set_equalizer(static_cast<float>(ae::libvlc_preamp(eq.preamp)), bands);
    } catch (...) {
        write_runtime_error(kStepEqualizer, std::current_exception());
        return false;
    }
}

void AudioFxFeature::flatten_equalizer() {
    auto* p = player();
    if (!p) return;
    try {
        // A live non-empty chain means the equalizer sits inside the chain: with set_chain false
        // only flat equalizer parameters are sent, so the other effects keep playing and the chain
        // is not rebuilt. Otherwise the player's own equalizer is removed.
        if (media::vlc_fx::available() && !media::vlc_fx::current_chain(p).value_or("").empty())
            media::vlc_fx::apply(p, {}, media::vlc_fx::eq_params(0, ae::Bands{}), false);
        else
            p->set_equalizer(std::nullopt);
    } catch (...) {
        write_runtime_error(kStepEqualizer, std::current_exception());
    }
}

bool AudioFxFeature::set_audio_delay(int ms) {
    auto* p = player();
    if (!p) return false;
    // The speakers' picture delay is subtracted before the ms are turned into µs in 64 bits: 200
    // ms with a shift of 80 gives 120000 µs.
    const qint64 us = (qint64(ms) - audio_shift_ms()) * 1000;
    if (p->set_audio_delay_us(us)) return true;
    app_log::warning("Atraso de audio recusado pelo VLC");
    return false;
}

void AudioFxFeature::apply_extras() {
    auto* p = player();
    if (!p) return;
    // apply_fx runs outside the try blocks below because it catches its own errors. Each later
    // step has its own try, so a failing device does not stop the delay or the channel mode.
    apply_fx();
    const json& map = settings().map();
    try {
        const std::string device = ae::main_audio_device(map);
        // An empty stored device means the default output, and nothing is set.
        if (!device.empty() && !p->set_audio_device(device))
            app_log::warning("Saida de audio ainda indisponivel");
    } catch (...) {
        swallowed("saida de audio principal");
    }
    try {
        // The delay is looked up for the current address, which gives the per-channel value or the
        // global one.
        set_audio_delay(ae::delay_for(map, current_url()));
    } catch (...) {
        swallowed("atraso de audio principal");
    }
    try {
        const std::string mode = ae::output_mode(map);
        const int channel = ae::int_or(map, "main_audio_channel", 1, 1, 4);
        // For the stereo and surround formats the channel mode belongs to apply_spatial_output;
        // here only a mode other than 1, read within 1..4, is sent.
        if (mode != "stereo" && mode != "dolby_surround" && channel != 1 &&
            !p->set_audio_channel(channel))
            app_log::warning("Modo de canais recusado pelo VLC");
    } catch (...) {
        swallowed("canais de audio principal");
    }
}

void AudioFxFeature::apply_volume() {
    auto* p = player();
    if (!p) return;
    const json& map = settings().map();
    const int volume = settings_model::main_volume(map);
    // effective_volume folds the extra gain into the volume. A refusal before the audio output
    // exists is only logged, since on_playing applies the volume again.
    if (!p->set_volume(ae::effective_volume(map, volume)))
        app_log::debug("Volume principal ainda sem saida de audio");
    // A volume of 0 mutes as well, whatever the stored mute flag says.
    p->set_mute(settings_model::main_muted(map) || volume == 0);
}

void AudioFxFeature::apply_spatial_output() {
    auto* p = player();
    if (!p) return;
    try {
        const json& map = settings().map();
        // With the system spatial option on, the channel mode is left for the system to process.
        if (ae::flag_or(map, "main_windows_spatial_compat", false)) return;
        const std::string mode = ae::output_mode(map);
        // Only these two formats force a channel mode; the others keep what apply_extras sets.
        if (mode == "stereo") p->set_audio_channel(1);
        if (mode == "dolby_surround") p->set_audio_channel(5);
    } catch (...) {
        write_runtime_error(kStepSpatial, std::current_exception());
    }
}

void AudioFxFeature::apply_all() {
    // Volume first, then equalizer, then the stereo or surround channel mode, then the extras;
    // apply_extras applies the effects chain again and sets the channel mode for the other
    // formats.
    apply_volume();
    apply_equalizer();
    apply_spatial_output();
    apply_extras();
}

void AudioFxFeature::on_playing() {
    // A playing signal that arrives after shutdown does nothing, though shutdown also disconnects
    // it.
    if (!started_) return;
    apply_all();
    // restore_ is set only by apply_profile_now; it is cleared before use, so a later play of
    // other media does not seek.
    if (!restore_) return;
    const Restore r = *restore_;
    restore_.reset();
    auto* p = player();
    if (!p) return;
    // Seeks only when the old position was past 1.2 s in media longer than 1.5 s: 5000 of 60000 ms
    // seeks, while 800 ms, or a length of 0, does not.
    if (r.time_ms > 1200 && r.length_ms > 1500) p->set_time_ms(r.time_ms);
    if (r.paused) p->set_pause(true);
}

AudioFxFeature::Outcome AudioFxFeature::apply_profile_now() {
    try {
        apply_equalizer();
        apply_spatial_output();
        const json& map = settings().map();
        // An unknown stored mode falls back to the off profile, whose labels are used in the
        // messages below.
        const ae::SpatialProfile* profile =
            ae::find_profile(ae::text_or(map, "main_spatial_mode", "off"));
        if (!profile) profile = ae::find_profile("off");
        auto* p = player();
        const auto channel = playback_.current_channel();
        // Nothing playing: the settings are already saved, and the next play picks up the new
        // start options.
        if (!p || !channel || !p->is_active())
            return {true, QStringLiteral("Perfil %1 salvo. Ele será usado na próxima reprodução.")
                              .arg(QString::fromUtf8(profile->label))};
        // Position, length and pause are captured before play replaces the media.
        Restore r;
        r.time_ms = p->time_ms();
        r.length_ms = p->length_ms();
        r.paused = p->state() == media::PlayerState::Paused;
        const std::string source = std::string(channel->url());
        if (!is_network_source(source))
            app_log::debug("Reiniciando midia local com o novo formato de saida");
        // The play path adds every start option, the new format's among them.
        if (!playback_.play(channel, host::PlayOrigin::Feature))
            return {false,
                    QStringLiteral("O VLC não conseguiu reiniciar a mídia com o novo perfil.")};
        // Stored only after the new play was accepted; on_playing consumes it when the media
        // plays.
        restore_ = r;
        return {true, QStringLiteral("Aplicado ao som: %1 • %2.")
                          .arg(QString::fromUtf8(profile->label),
                               QString::fromUtf8(profile->effect_label))};
    } catch (...) {
        write_runtime_error(kStepProfile, std::current_exception());
        // The exception's message becomes the outcome text shown in the window's status line.
        return {false, QString::fromStdString(exception_message(std::current_exception()))};
    }
}

QString AudioFxFeature::active_effects_text() {
    const json& map = settings().map();
    // Passthrough sends the untouched stream, so no effects are listed.
    if (ae::output_mode(map) == "passthrough")
        return QStringLiteral(
            "✔ Passthrough: o áudio original vai direto para o receiver/soundbar (efeitos "
            "desligados).");
    // The player's live chain comes first; without one, the chain the settings would build is
    // listed.
    std::optional<std::string> chain = media::vlc_fx::current_chain(player());
    if (!chain) chain = ae::build_fx(map, ae::SPATIAL_PROFILES, ae::compute_eq(map)).chain;
    QStringList names;
    std::size_t start = 0;
    const std::string& text = *chain;
    // Splits the colon-separated chain and skips unknown names. For "equalizer:mono" the loop
    // reads "equalizer" (end 9), then "mono" (end 14, the size), then start 15 passes 14 and it
    // stops. An empty chain yields one empty name and the no-effect text.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string name = text.substr(start, end - start);
        if (name == "equalizer")
            names << QStringLiteral("Equalizador");
        else if (name == "compressor")
            names << QStringLiteral("Realce de diálogo / compressor");
        else if (name == "normvol")
            names << QStringLiteral("Nivelador de volume");
        else if (name == "spatializer")
            names << QStringLiteral("Palco sonoro (espacial)");
        else if (name == "mono")
            names << QStringLiteral("Mono");
        start = end + 1;
    }
    return QStringLiteral("✔ Ativos no som: ") +
           (names.isEmpty() ? QStringLiteral("nenhum efeito (som original)")
                            : names.join(QStringLiteral(" • ")));
}

// ---- windows ----

void AudioFxFeature::open_controls(const QString& tab) {
    // A second request while the window is open only raises it; the tab argument is ignored then.
    if (dialog_) {
        dialog_->raise();
        return;
    }
    // The dialog lives on this stack frame for the whole modal exec(); dialog_ points at it only
    // meanwhile, and the QPointer clears itself if the dialog is destroyed.
    AudioVideoEqualizerDialog dialog(*this, tab, chrome_.dialog_parent());
    dialog_ = &dialog;
    dialog.exec();
    dialog_ = nullptr;
}

void AudioFxFeature::open_about() {
    AboutDialog dialog(chrome_.dialog_parent());
    // The window is translated before it shows, because its texts are written in Portuguese.
    translator_.translate_tree(&dialog);
    dialog.exec();
}

}  // namespace zelvo
