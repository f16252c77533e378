// Playback control of the main screen: play paths, pause and stop, the seek bar, volume and mute,
// display mode and picture adjustments. Everything runs on the window thread.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <chrono>

#include "core/app_log.h"
#include "core/channel.h"
#include "ui/app_paths.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"
#include "ui/playback_logic.h"
#include "ui/video_frame.h"

namespace zelvo {
namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The main libVLC player behind the seek and picture rules.
class VlcControl final : public playback::PlayerControl {
public:
    explicit VlcControl(libvlc_media_player_t* player) : p_(player) {}
    qint64 length_ms() override { return p_ ? libvlc_media_player_get_length(p_) : 0; }
    qint64 time_ms() override { return p_ ? libvlc_media_player_get_time(p_) : 0; }
    std::optional<bool> seekable() override {
        if (!p_) return std::nullopt;
        return libvlc_media_player_is_seekable(p_) != 0;
    }
    void set_time_ms(qint64 ms) override {
        if (p_) libvlc_media_player_set_time(p_, ms);
    }
    void set_scale(float scale) override {
        if (p_) libvlc_video_set_scale(p_, scale);
    }
    void set_aspect_ratio(const std::optional<std::string>& ratio) override {
        if (p_) libvlc_video_set_aspect_ratio(p_, ratio ? ratio->c_str() : nullptr);
    }
    void set_adjust_int(const char* option, int value) override {
        if (p_) libvlc_video_set_adjust_int(p_, adjust_option(option), value);
    }
    bool set_adjust_float(const char* option, float value) override {
        if (!p_) return false;
        libvlc_video_set_adjust_float(p_, adjust_option(option), value);
        return true;
    }

private:
    static unsigned adjust_option(std::string_view name) {
        if (name == "Enable") return libvlc_adjust_Enable;
        if (name == "Contrast") return libvlc_adjust_Contrast;
        if (name == "Brightness") return libvlc_adjust_Brightness;
        if (name == "Hue") return libvlc_adjust_Hue;
        if (name == "Saturation") return libvlc_adjust_Saturation;
        return libvlc_adjust_Gamma;
    }
    libvlc_media_player_t* p_;
};

QString channel_name(const Channel& channel) {
    const auto name = QString::fromUtf8(channel.name().data(), static_cast<qsizetype>(channel.name().size()));
    return name.isEmpty() ? QStringLiteral("Canal") : name;
}

QString channel_group(const Channel& channel) {
    const auto group = QString::fromUtf8(channel.group().data(), static_cast<qsizetype>(channel.group().size()));
    return group.isEmpty() ? QStringLiteral("-") : group;
}

bool player_active(libvlc_state_t state) {
    return state == libvlc_Playing || state == libvlc_Paused || state == libvlc_Buffering ||
           state == libvlc_Opening;
}

}  // namespace

void MainWindow::_setup_playback_controls() {
    connect(btn_play, &QPushButton::clicked, this, &MainWindow::play_main);
    connect(btn_pause, &QPushButton::clicked, this, &MainWindow::pause_main);
    connect(btn_stop, &QPushButton::clicked, this, &MainWindow::stop);
    connect(btn_seek_back, &QPushButton::clicked, this, [this] { _seek_relative(-10000); });
    connect(btn_seek_forward, &QPushButton::clicked, this, [this] { _seek_relative(10000); });
    connect(seek_slider, &QSlider::sliderPressed, this, [this] {
        if (seek_slider->isEnabled()) _seek_dragging = true;
    });
    connect(seek_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (_seek_dragging) seek_elapsed_label->setText(_format_seek_time(qint64(value) * 1000));
    });
    connect(seek_slider, &QSlider::sliderReleased, this, [this] {
        if (!_seek_dragging) return;
        try {
            VlcControl player(media_player);
            const qint64 target = playback::clamp_seek_target(qint64(seek_slider->value()) * 1000,
                                                              _seek_duration_ms > 0 ? _seek_duration_ms : 0);
            player.set_time_ms(target);
            seek_elapsed_label->setText(_format_seek_time(target));
        } catch (...) {
            _write_runtime_error(QStringLiteral("seek de filme/série"), std::current_exception());
        }
        _seek_dragging = false;
    });
    connect(volume_slider, &QSlider::valueChanged, this, &MainWindow::set_main_volume);
    connect(volume_slider, &QSlider::sliderReleased, this, [this] {
        if (settings_save_timer && settings_save_timer->isActive()) {
            settings_save_timer->stop();
            save_settings();
        }
    });
    connect(btn_mute, &QPushButton::clicked, this, &MainWindow::toggle_main_mute);

    settings_save_timer = new QTimer(this);
    settings_save_timer->setSingleShot(true);
    settings_save_timer->setInterval(400);
    connect(settings_save_timer, &QTimer::timeout, this, [this] { save_settings(); });

    playback_sync_timer = new QTimer(this);
    playback_sync_timer->setInterval(80);
    connect(playback_sync_timer, &QTimer::timeout, this, &MainWindow::_sync_main_playback_ui);
    playback_sync_timer->start();
    seek_refresh_timer = new QTimer(this);
    seek_refresh_timer->setInterval(500);
    connect(seek_refresh_timer, &QTimer::timeout, this, &MainWindow::_update_vod_seek_bar);
    seek_refresh_timer->start();
    _set_main_vod_mode(false);
}

void MainWindow::_schedule_settings_save() {
    // While the user drags, one save when the drag ends; other moves coalesce into one save.
    if (settings_save_timer && volume_slider && volume_slider->isSliderDown()) {
        settings_save_timer->start(60'000);
        return;
    }
    if (settings_save_timer) settings_save_timer->start(400);
    else save_settings();
}

// ---- play paths ----

void MainWindow::play_selected_single_click() {
    if (groups_view && !favorites_view) return;
    const auto channel = _selected_channel();
    if (!channel) return;
    playback::ClickGuard guard{_last_click_play_url, _last_click_play_ms, !_last_click_play_url.empty()};
    if (!guard.accept(std::string(channel->url()), monotonic_seconds())) return;
    _last_click_play_url = guard.last_url;
    _last_click_play_ms = guard.last_s;
    play_selected();
}

void MainWindow::play_selected() {
    if (const auto channel = _selected_channel()) play_channel_obj(channel);
}

// The part both play paths share: the record becomes current and the main player starts it.
bool MainWindow::_start_main_media(const std::shared_ptr<const Channel>& channel, const QString& step) {
    if (!channel || channel->url().empty()) return false;
    _set_main_vod_mode(true);
    current_channel = channel;
    current_url = std::string(channel->url());
    name_label->setText(channel_name(*channel));
    group_label->setText(QStringLiteral("Grupo: ") + channel_group(*channel));
    try {
        _use_main_video_engine();
        auto* media = media::new_media(vlc_instance, current_url);
        _configure_main_media_audio_options(media);
        libvlc_media_player_set_media(media_player, media);
        libvlc_media_release(media);
        _show_video_surface();
        _attach_video_output();
        libvlc_media_player_play(media_player);
    } catch (...) {
        _write_runtime_error(step, std::current_exception());
    }
    _update_pause_button(false, true);
    _apply_main_audio_video_settings();
    return true;
}

void MainWindow::play_channel_obj(const std::shared_ptr<const Channel>& channel) {
    if (!_start_main_media(channel, QStringLiteral("reproduzir canal"))) return;
    QTimer::singleShot(120, this, [this] {
        if (!_closing) _apply_main_audio();
    });
    show_status(QStringLiteral("Reproduzindo: %1 • volume %2%").arg(channel_name(*channel)).arg(main_volume));
}

void MainWindow::play_channel_from_catalog(const std::shared_ptr<const Channel>& channel) {
    if (!_start_main_media(channel, QStringLiteral("reproduzir item do catálogo"))) return;
    for (int ms : {120}) QTimer::singleShot(ms, this, [this] {
            if (!_closing) _apply_main_audio_video_settings();
        });
    QTimer::singleShot(500, this, [this] {
        if (!_closing) _apply_main_video_adjustments();
    });
    apply_video_display_mode();
    for (int ms : {150, 500}) QTimer::singleShot(ms, this, [this] {
            if (!_closing) apply_video_display_mode();
        });
    const QString playing = language == QLatin1String("en") ? QStringLiteral("Playing: ") : QStringLiteral("Reproduzindo: ");
    show_status(playing + channel_name(*channel) + QStringLiteral(" • volume %1%").arg(main_volume));
}

void MainWindow::play_main() {
    if (current_url.empty() || !media_player) {
        play_selected();
        return;
    }
    try {
        const bool ok = libvlc_media_player_play(media_player) == 0;
        if (ok) _update_pause_button(false, true);
        if (_is_audio_only_source(current_url)) {
            main_media_stack->setCurrentWidget(audio_visualizer);
            audio_visualizer->set_active(true);
            audio_visualizer->set_paused(false);
        }
        QTimer::singleShot(80, this, [this] {
            if (!_closing) _apply_main_audio_video_settings();
        });
        show_status(QStringLiteral("Reproduzindo: ") +
                    (current_channel ? channel_name(*current_channel) : QStringLiteral("Canal")));
    } catch (...) {
        _write_runtime_error(QStringLiteral("reproduzir/continuar player principal"), std::current_exception());
    }
}

void MainWindow::pause_main() {
    if (!media_player) return;
    try {
        if (!player_active(libvlc_media_player_get_state(media_player)) ||
            libvlc_media_player_get_state(media_player) == libvlc_Paused)
            return;
        libvlc_media_player_set_pause(media_player, 1);
        _update_pause_button(true, true);
        if (_is_audio_only_source(current_url)) audio_visualizer->set_paused(true);
        show_status(QStringLiteral("Reprodução pausada."));
    } catch (...) {
        _write_runtime_error(QStringLiteral("pausar player principal"), std::current_exception());
    }
}

void MainWindow::stop() {
    _set_main_vod_mode(false);
    try {
        if (media_player) libvlc_media_player_stop(media_player);
    } catch (...) {
        swallowed("parar player principal");
    }
    _update_pause_button(false, false);
    _show_video_surface();
    _use_main_video_engine();
    show_status(QStringLiteral("Parado"));
}

void MainWindow::_update_pause_button(bool paused, bool enabled) {
    if (btn_pause->isEnabled() != enabled) btn_pause->setEnabled(enabled);
    const QString caption = _responsive_mode == QLatin1String("phone") ? QStringLiteral("⏸") : _t(QStringLiteral("⏸ Pausar"));
    if (btn_pause->text() != caption) btn_pause->setText(caption);
    // Runs every 80 ms: touch the widgets only when something changed.
    const QString pause_tip = QStringLiteral("Pausar vídeo/música do player principal");
    if (btn_pause->toolTip() != pause_tip) btn_pause->setToolTip(pause_tip);
    const QString play_tip = paused ? QStringLiteral("Continuar reprodução da tela principal")
                                    : QStringLiteral("Reproduzir o conteúdo da tela principal");
    if (btn_play->toolTip() != play_tip) btn_play->setToolTip(play_tip);
}

void MainWindow::_sync_main_playback_ui() {
    if (_closing || !media_player) return;
    const libvlc_state_t state = libvlc_media_player_get_state(media_player);
    const bool paused = state == libvlc_Paused;
    const bool active = player_active(state);
    _update_pause_button(paused, active);
    if (current_url.empty() || !_is_audio_only_source(current_url)) return;
    if (active) {
        audio_visualizer->set_active(true);
        audio_visualizer->set_paused(paused);
        if (!paused) {
            const qint64 t = libvlc_media_player_get_time(media_player);
            audio_visualizer->advance_phase(t >= 0 ? 0.07 + double(t % 997) / 9970.0 : 0.09);
            audio_visualizer->force_frame();
        }
        main_media_stack->setCurrentWidget(audio_visualizer);
        audio_visualizer->show();
        audio_visualizer->raise();
    } else if (state == libvlc_Ended || state == libvlc_Stopped || state == libvlc_Error) {
        audio_visualizer->set_active(false);
        audio_visualizer->set_paused(false);
    }
}

// ---- seek bar ----

QString MainWindow::_format_seek_time(qint64 ms) { return playback::format_seek_time(ms); }

void MainWindow::_set_main_vod_mode(bool enabled) {
    main_playback_is_vod = enabled;
    _seek_dragging = false;
    _seek_duration_ms = 0;
    {
        QSignalBlocker block(seek_slider);
        seek_slider->setRange(0, 0);
        seek_slider->setValue(0);
    }
    seek_elapsed_label->setText(QStringLiteral("00:00"));
    seek_total_label->setText(QStringLiteral("—"));
    for (QWidget* w : {static_cast<QWidget*>(seek_slider), static_cast<QWidget*>(btn_seek_back),
                       static_cast<QWidget*>(btn_seek_forward)})
        w->setEnabled(false);
    seek_widget->setVisible(!is_video_fullscreen);
}

void MainWindow::_update_vod_seek_bar() {
    if (_closing || is_video_fullscreen) return;
    seek_widget->show();
    if (!main_playback_is_vod || !media_player) return;
    VlcControl player(media_player);
    const qint64 length = player.length_ms();
    const auto view = playback::seek_view(length, player.time_ms(), player.seekable());
    _seek_duration_ms = std::max<qint64>(0, length);
    const bool enable = !view.live;
    for (QWidget* w : {static_cast<QWidget*>(seek_slider), static_cast<QWidget*>(btn_seek_back),
                       static_cast<QWidget*>(btn_seek_forward)})
        w->setEnabled(enable);
    seek_total_label->setText(view.total);
    if (view.live) {
        QSignalBlocker block(seek_slider);
        seek_slider->setRange(0, 0);
        seek_slider->setValue(0);
        seek_elapsed_label->setText(view.elapsed);
        return;
    }
    QSignalBlocker block(seek_slider);
    seek_slider->setRange(0, view.slider_max);
    if (!_seek_dragging) {
        seek_slider->setValue(view.slider_value);
        seek_elapsed_label->setText(view.elapsed);
    }
}

void MainWindow::_seek_relative(qint64 delta_ms) {
    if (!seek_slider->isEnabled() || !media_player) return;
    try {
        VlcControl player(media_player);
        const qint64 length = player.length_ms();
        const qint64 target = playback::relative_seek_target(player.time_ms(), delta_ms, length > 0 ? length : 0);
        player.set_time_ms(target);
        seek_elapsed_label->setText(_format_seek_time(target));
        QTimer::singleShot(80, this, [this] {
            if (!_closing) _update_vod_seek_bar();
        });
    } catch (...) {
        _write_runtime_error(QStringLiteral("avanço/retrocesso de filme/série"), std::current_exception());
    }
}

// ---- volume ----

void MainWindow::_update_volume_icon() {
    btn_mute->setIcon(QIcon(app_paths::asset(QLatin1String(playback::volume_icon_file(main_volume, main_muted)))));
}

void MainWindow::set_main_volume(int value) {
    main_volume = std::clamp(value, 0, 100);
    if (main_volume > 0) main_muted = false;
    volume_label->setText(QStringLiteral("%1%").arg(main_volume));
    _update_volume_icon();
    settings["volume"] = main_volume;
    settings["muted"] = main_muted;
    _schedule_settings_save();
    _apply_main_audio_video_settings();
}

void MainWindow::toggle_main_mute() {
    main_muted = !main_muted;
    _update_volume_icon();
    settings["muted"] = main_muted;
    settings["volume"] = main_volume;
    save_settings();
    _apply_main_audio_video_settings();
}

// ---- display mode and picture ----

void MainWindow::set_video_display_mode(const QString& key) {
    video_display_mode = playback::normalize_display_mode(key);
    settings["video_display_mode"] = video_display_mode.toStdString();
    save_settings();
    if (screen_mode_combo) {
        QSignalBlocker block(screen_mode_combo);
        screen_mode_combo->setCurrentIndex(std::max(0, screen_mode_combo->findData(video_display_mode)));
    }
    if (screen_mode_actions) {
        QSignalBlocker block(screen_mode_actions);
        for (auto* action : screen_mode_actions->actions())
            if (action->data().toString() == video_display_mode) action->setChecked(true);
    }
    apply_video_display_mode();
    for (int ms : {120, 500}) QTimer::singleShot(ms, this, [this] {
            if (!_closing) apply_video_display_mode();
        });
    const bool en = language == QLatin1String("en");
    show_status((en ? QStringLiteral("Screen format: ") : QStringLiteral("Formato da tela: ")) +
                _screen_mode_label_text(video_display_mode, language));
}

void MainWindow::apply_video_display_mode() {
    if (!media_player) return;
    try {
        VlcControl player(media_player);
        const qreal dpr = video ? video->devicePixelRatioF() : 1.0;
        const int w = video ? int(video->width() * dpr) : 0;
        const int h = video ? int(video->height() * dpr) : 0;
        playback::apply_display_mode(player, video_display_mode, w, h);
    } catch (...) {
        _write_runtime_error(QStringLiteral("aplicar formato de tela"), std::current_exception());
    }
}

void MainWindow::_apply_main_video_adjustments() {
    if (!media_player) return;
    try {
        VlcControl player(media_player);
        const auto enabled_it = settings.find("main_video_adjust_enabled");
        const bool enabled = enabled_it != settings.end() && enabled_it->is_boolean() && enabled_it->get<bool>();
        const auto values_it = settings.find("main_video_adjust");
        playback::apply_video_adjustments(player, enabled, values_it != settings.end() ? *values_it : json::object());
    } catch (...) {
        _write_runtime_error(QStringLiteral("ajustes de imagem principal"), std::current_exception());
    }
}

bool MainWindow::_set_main_video_adjust_float(const char* option, float value) {
    try {
        return VlcControl(media_player).set_adjust_float(option, value);
    } catch (...) {
        swallowed("ajuste de imagem");
        return false;
    }
}

bool MainWindow::_set_main_video_adjust_int(const char* option, int value) {
    if (!media_player) return false;
    try {
        VlcControl(media_player).set_adjust_int(option, value);
        return true;
    } catch (...) {
        swallowed("ajuste de imagem");
        return false;
    }
}

}  // namespace zelvo
