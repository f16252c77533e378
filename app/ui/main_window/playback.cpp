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
#include "core/settings_store.h"
#include "media/player.h"
#include "ui/app_paths.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/playback_logic.h"
#include "ui/video_frame.h"

namespace zelvo {
namespace {

// Returns the steady clock as seconds in a double. Only differences between two readings mean
// anything, and the clock does not jump when the system time changes, which matters when the click
// guard compares click times.
double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString channel_name(const Channel& channel) {
    // Decodes from UTF-8 with an explicit length rather than a terminator. An empty name becomes
    // "Canal", so labels and status messages never show a blank.
    const auto name = QString::fromUtf8(channel.name().data(), static_cast<qsizetype>(channel.name().size()));
    return name.isEmpty() ? QStringLiteral("Canal") : name;
}

QString channel_group(const Channel& channel) {
    // Uses the same decoding as the name; an empty group becomes "-" so the "Grupo:" label always
    // has text after it.
    const auto group = QString::fromUtf8(channel.group().data(), static_cast<qsizetype>(channel.group().size()));
    return group.isEmpty() ? QStringLiteral("-") : group;
}

}  // namespace

// Wires the transport buttons, the seek slider and the volume controls. It then starts the 500 ms
// refresh timer and ends with _set_main_vod_mode(false), so the seek bar starts disabled and
// zeroed until a play begins.
void MainWindow::_setup_playback_controls() {
    connect(btn_play, &QPushButton::clicked, this, &MainWindow::play_main);
    connect(btn_pause, &QPushButton::clicked, this, &MainWindow::pause_main);
    connect(btn_stop, &QPushButton::clicked, this, &MainWindow::stop);
    // Each skip button moves 10000 ms, that is ten seconds back or forward.
    connect(btn_seek_back, &QPushButton::clicked, this, [this] { _seek_relative(-10000); });
    connect(btn_seek_forward, &QPushButton::clicked, this, [this] { _seek_relative(10000); });
    connect(seek_slider, &QSlider::sliderPressed, this, [this] {
        // The flag is set only while the slider is enabled. While it is set, valueChanged ignores
        // changes, so a drag seeks once on release instead of at every step.
        if (seek_slider->isEnabled()) _seek_dragging = true;
    });
    connect(seek_slider, &QSlider::sliderMoved, this, [this](int value) {
        // Slider units are seconds and the formatter takes milliseconds: a value of 75 becomes
        // 75000 ms for the label.
        if (_seek_dragging) seek_elapsed_label->setText(_format_seek_time(qint64(value) * 1000));
    });
    // Keys, clicks on the groove and assistive tools move the slider without a drag; the window's
    // own updates are made with signals blocked, so any other change is the user's.
    connect(seek_slider, &QSlider::valueChanged, this, [this](int value) {
        // Slider changes made by the window itself are blocked and never get here. What remains is
        // ignored during a drag, on a disabled bar or when there is no player.
        if (_seek_dragging || !seek_slider->isEnabled() || !player_) return;
        // A zero or negative duration is passed to the clamp as 0.
        const qint64 target =
            playback::clamp_seek_target(qint64(value) * 1000, _seek_duration_ms > 0 ? _seek_duration_ms : 0);
        player_->set_time_ms(target);
        seek_elapsed_label->setText(_format_seek_time(target));
    });
    connect(seek_slider, &QSlider::sliderReleased, this, [this] {
        // A release with no recorded drag, for example after a press on a disabled bar, does
        // nothing.
        if (!_seek_dragging) return;
        if (player_) {
            const qint64 target = playback::clamp_seek_target(qint64(seek_slider->value()) * 1000,
                                                              _seek_duration_ms > 0 ? _seek_duration_ms : 0);
            player_->set_time_ms(target);
            seek_elapsed_label->setText(_format_seek_time(target));
        }
        // The flag is cleared even without a player, so later valueChanged events can seek again.
        _seek_dragging = false;
    });
    // Every slider step goes through set_main_volume, which clamps, saves and applies the value.
    connect(volume_slider, &QSlider::valueChanged, this, &MainWindow::set_main_volume);
    // The store coalesces the saves of a drag; releasing the slider writes at once.
    connect(volume_slider, &QSlider::sliderReleased, this, [this] { settings_->flush(); });
    connect(btn_mute, &QPushButton::clicked, this, &MainWindow::toggle_main_mute);

    // The timer is owned by the window. Polling every 500 ms keeps the seek bar within half a
    // second of the player position.
    seek_refresh_timer = new QTimer(this);
    seek_refresh_timer->setInterval(500);
    connect(seek_refresh_timer, &QTimer::timeout, this, &MainWindow::_update_vod_seek_bar);
    seek_refresh_timer->start();
    _set_main_vod_mode(false);
}

// ---- play paths ----

void MainWindow::play_selected_single_click() {
    // While groups_view is set, a single click plays nothing unless favorites_view is set too.
    if (groups_view && !favorites_view) return;
    const auto channel = _selected_channel();
    if (!channel) return;
    // The guard is seeded with the last URL and time; the third argument says whether an earlier
    // click exists. accept decides from the URL and the current time whether this click plays.
    // Only an accepted click becomes the new reference.
    playback::ClickGuard guard{_last_click_play_url, _last_click_play_ms, !_last_click_play_url.empty()};
    if (!guard.accept(std::string(channel->url()), monotonic_seconds())) return;
    _last_click_play_url = guard.last_url;
    _last_click_play_ms = guard.last_s;
    play_selected();
}

void MainWindow::play_selected() {
    if (const auto channel = _selected_channel()) {
        // Plays with List origin. With nothing selected, a hint stays on the status bar for 6000
        // ms instead.
        _play(channel, host::PlayOrigin::List);
        return;
    }
    show_status(_t(QStringLiteral("Selecione um canal na lista para reproduzir.")), 6000);
}

// The part both play paths share: the record becomes current and the main player starts it.
bool MainWindow::_start_main_media(const std::shared_ptr<const Channel>& channel, const QString& step) {
    // A null channel or an empty URL returns false before any state changes, so current_channel
    // keeps the previous record.
    if (!channel || channel->url().empty()) return false;
    // Resets the seek state left by the previous item; the refresh timer fills it again for the
    // new one.
    _set_main_vod_mode(true);
    current_channel = channel;
    current_url = std::string(channel->url());
    // The labels and the logo are updated before opening is tried, so after a failure they show
    // the new channel even though nothing plays.
    name_label->setText(_t(channel_name(*channel)));
    group_label->setText(_t(QStringLiteral("Grupo: ") + channel_group(*channel)));
    _load_logo(std::string(channel->logo()));
    bool started = false;
    try {
        const auto options = _main_media_options(*channel);
        // Without a host the reader passed to open is nullptr.
        const auto reader = host_ ? host_->media_reader_for(*channel) : nullptr;
        // The surface is chosen and the output attached only after open succeeds. The result of
        // play() alone decides whether playback started.
        if (player_ && player_->open(current_url, options, reader)) {
            _select_main_surface_for_source(current_url, channel_name(*channel));
            _attach_video_output();
            started = player_->play();
        }
    } catch (...) {
        // Any exception is logged under the caller's step text and leaves started false.
        _write_runtime_error(step, std::current_exception());
    }
    // The pause button is enabled only when playback started, and it is never shown as paused
    // here.
    _update_pause_button(false, started);
    // Audio and video settings are applied whether or not playback started.
    _apply_main_audio_video_settings();
    return started;
}

bool MainWindow::_play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) {
    // A closing window, a missing channel or URL, or a refusal by the host guards returns false
    // without any status message.
    if (_closing || !channel || channel->url().empty()) return false;
    if (!host_->guards_allow(*channel, origin)) return false;
    const bool catalog = origin == host::PlayOrigin::Catalog;
    if (!_start_main_media(channel, catalog ? QStringLiteral("reproduzir item do catálogo")
                                            : QStringLiteral("reproduzir canal"))) {
        show_status(_t(QStringLiteral("Não foi possível iniciar a reprodução: ")) + channel_name(*channel), 6000);
        return false;
    }
    // Only items played from the catalog get the display mode applied again right away.
    if (catalog) apply_video_display_mode();
    show_status(_t(QStringLiteral("Reproduzindo: ")) + channel_name(*channel) +
                    QStringLiteral(" • volume %1%").arg(main_volume),
                6000);
    // channel_started is emitted only after a successful start.
    emit host_->events().channel_started(channel, origin);
    return true;
}

void MainWindow::play_main() {
    // With no current URL, no player or no loaded source, this behaves like play_selected.
    if (current_url.empty() || !player_ || player_->source().empty()) {
        play_selected();
        return;
    }
    // The state is read before play() changes it, so pause_changed(false) is emitted only on a
    // real resume.
    const bool was_paused = player_->state() == media::PlayerState::Paused;
    if (player_->play()) _update_pause_button(false, true);
    if (media::is_audio_only_source(current_url)) {
        main_media_stack->setCurrentWidget(audio_visualizer);
        audio_visualizer->set_active(true);
        audio_visualizer->set_paused(false);
    }
    show_status(_t(QStringLiteral("Reproduzindo: ")) +
                (current_channel ? channel_name(*current_channel) : QStringLiteral("Canal")));
    if (was_paused) emit host_->events().pause_changed(false);
}

void MainWindow::pause_main() {
    // Returns when there is no player, the player is inactive or it is already paused, so
    // pause_changed(true) is never emitted twice in a row.
    if (!player_ || !player_->is_active() || player_->state() == media::PlayerState::Paused) return;
    player_->set_pause(true);
    _update_pause_button(true, true);
    if (media::is_audio_only_source(current_url)) audio_visualizer->set_paused(true);
    show_status(_t(QStringLiteral("Reprodução pausada.")));
    emit host_->events().pause_changed(true);
}

void MainWindow::stop() {
    // The seek bar is reset first, and user_stopped is emitted even when there is no player.
    _set_main_vod_mode(false);
    if (player_) player_->stop();
    _update_pause_button(false, false);
    _show_video_surface();
    show_status(_t(QStringLiteral("Parado")));
    emit host_->events().user_stopped();
}

void MainWindow::_update_pause_button(bool paused, bool enabled) {
    // paused only changes the play button's tooltip. The pause caption is fixed, and in phone mode
    // it shrinks to the bare symbol.
    if (btn_pause->isEnabled() != enabled) btn_pause->setEnabled(enabled);
    const QString caption = _responsive_mode == QLatin1String("phone") ? QStringLiteral("⏸") : _t(QStringLiteral("⏸ Pausar"));
    if (btn_pause->text() != caption) btn_pause->setText(caption);
    // Touch the widgets only when something changed.
    const QString pause_tip = QStringLiteral("Pausar vídeo/música do player principal");
    if (btn_pause->toolTip() != pause_tip) btn_pause->setToolTip(pause_tip);
    const QString play_tip = paused ? QStringLiteral("Continuar reprodução da tela principal")
                                    : QStringLiteral("Reproduzir o conteúdo da tela principal");
    if (btn_play->toolTip() != play_tip) btn_play->setToolTip(play_tip);
}

void MainWindow::_sync_main_playback_ui() {
    // Nothing happens while closing or without a player. Only audio-only sources touch the
    // visualizer: an active player shows and raises it; Ended, Stopped and Error deactivate it;
    // any other inactive state leaves it as it is.
    if (_closing || !player_) return;
    const auto state = player_->state();
    const bool paused = state == media::PlayerState::Paused;
    const bool active = player_->is_active();
    _update_pause_button(paused, active);
    if (current_url.empty() || !media::is_audio_only_source(current_url)) return;
    if (active) {
        audio_visualizer->set_active(true);
        audio_visualizer->set_paused(paused);
        main_media_stack->setCurrentWidget(audio_visualizer);
        audio_visualizer->show();
        audio_visualizer->raise();
    } else if (state == media::PlayerState::Ended || state == media::PlayerState::Stopped ||
               state == media::PlayerState::Error) {
        audio_visualizer->set_active(false);
        audio_visualizer->set_paused(false);
    }
}

// ---- seek bar ----

QString MainWindow::_format_seek_time(qint64 ms) { return playback::format_seek_time(ms); }

void MainWindow::_set_main_vod_mode(bool enabled) {
    // Both values clear the seek state and disable the controls; only the refresh timer enables
    // them again. The range collapses to 0..0 with signals blocked, so valueChanged does not seek
    // to 0.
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
    // The bar stays hidden in fullscreen video.
    seek_widget->setVisible(!is_video_fullscreen);
}

void MainWindow::_update_vod_seek_bar() {
    // The fullscreen check comes before show(), so the bar reappears on the first tick after
    // leaving fullscreen, even when nothing is VOD.
    if (_closing || is_video_fullscreen) return;
    seek_widget->show();
    if (!main_playback_is_vod || !player_) return;
    const qint64 length = player_->length_ms();
    const auto view = playback::seek_view(length, player_->time_ms(), player_->seekable());
    // A negative length is stored as a duration of 0.
    _seek_duration_ms = std::max<qint64>(0, length);
    const bool enable = !view.live;
    for (QWidget* w : {static_cast<QWidget*>(seek_slider), static_cast<QWidget*>(btn_seek_back),
                       static_cast<QWidget*>(btn_seek_forward)})
        w->setEnabled(enable);
    seek_total_label->setText(view.total);
    // A live stream keeps the slider collapsed and the controls disabled, showing only the elapsed
    // text.
    if (view.live) {
        QSignalBlocker block(seek_slider);
        seek_slider->setRange(0, 0);
        seek_slider->setValue(0);
        seek_elapsed_label->setText(view.elapsed);
        return;
    }
    // Signals stay blocked so setValue does not trigger a seek. During a drag the value and the
    // label are left to the user.
    QSignalBlocker block(seek_slider);
    seek_slider->setRange(0, view.slider_max);
    if (!_seek_dragging) {
        seek_slider->setValue(view.slider_value);
        seek_elapsed_label->setText(view.elapsed);
    }
}

void MainWindow::_seek_relative(qint64 delta_ms) {
    // Works only while the bar is enabled, that is on non-live VOD after a refresh. A length of
    // zero or less is passed as 0.
    if (!seek_slider->isEnabled() || !player_) return;
    const qint64 length = player_->length_ms();
    const qint64 target = playback::relative_seek_target(player_->time_ms(), delta_ms, length > 0 ? length : 0);
    player_->set_time_ms(target);
    seek_elapsed_label->setText(_format_seek_time(target));
    // The bar follows at its next refresh; the label shows the target at once.
}

// ---- volume ----

void MainWindow::_update_volume_icon() {
    // The icon file is chosen from both the volume level and the mute flag.
    btn_mute->setIcon(QIcon(app_paths::asset(QLatin1String(playback::volume_icon_file(main_volume, main_muted)))));
}

void MainWindow::set_main_volume(int value) {
    // Clamps to 0..100, so 130 becomes 100 and -5 becomes 0. Any volume above zero clears mute;
    // zero leaves the mute flag as it was. Both values are saved, then applied.
    main_volume = std::clamp(value, 0, 100);
    if (main_volume > 0) main_muted = false;
    volume_label->setText(QStringLiteral("%1%").arg(main_volume));
    _update_volume_icon();
    settings_->set_volume(main_volume);
    settings_->set_muted(main_muted);
    _apply_main_audio();
}

void MainWindow::toggle_main_mute() {
    // Mute is only a flag: main_volume is kept, so unmuting returns to the same level.
    main_muted = !main_muted;
    _update_volume_icon();
    settings_->set_muted(main_muted);
    settings_->set_volume(main_volume);
    _apply_main_audio();
}

// ---- display mode and picture ----

void MainWindow::set_video_display_mode(const QString& key) {
    // The normalized key is stored and saved. The combo and the menu group are then synced with
    // signals blocked, so their own handlers do not call back in. If findData finds no match, it
    // returns -1 and the combo falls back to index 0.
    video_display_mode = playback::normalize_display_mode(key);
    settings_->set_video_display_mode(video_display_mode);
    if (screen_mode_combo) {
        QSignalBlocker block(screen_mode_combo);
        screen_mode_combo->setCurrentIndex(std::max(0, screen_mode_combo->findData(video_display_mode)));
    }
    if (screen_mode_actions) {
        QSignalBlocker block(screen_mode_actions);
        for (auto* action : screen_mode_actions->actions())
            if (action->data().toString() == video_display_mode) action->setChecked(true);
    }
    // Also applied again when the next video output appears.
    apply_video_display_mode();
    const bool en = language == QLatin1String("en");
    show_status((en ? QStringLiteral("Screen format: ") : QStringLiteral("Formato da tela: ")) +
                _screen_mode_label_text(video_display_mode, language));
}

void MainWindow::apply_video_display_mode() {
    if (!player_) return;
    // Sizes are given in physical pixels: 800 logical pixels at a ratio of 1.5 become 1200. With
    // no video widget the size is 0×0.
    const qreal dpr = video ? video->devicePixelRatioF() : 1.0;
    const int w = video ? int(video->width() * dpr) : 0;
    const int h = video ? int(video->height() * dpr) : 0;
    playback::apply_display_mode(*player_, video_display_mode, w, h);
}

void MainWindow::_apply_main_video_adjustments() {
    if (!player_) return;
    const auto& map = settings_->map();
    const auto enabled_it = map.find("main_video_adjust_enabled");
    // Adjustments are enabled only when the key exists and holds a boolean true; any other type
    // counts as off. Missing values are passed as an empty object.
    const bool enabled = enabled_it != map.end() && enabled_it->is_boolean() && enabled_it->get<bool>();
    const auto values_it = map.find("main_video_adjust");
    playback::apply_video_adjustments(*player_, enabled, values_it != map.end() ? *values_it : json::object());
}

}  // namespace zelvo
