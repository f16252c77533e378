// The main engine, the main screen's surfaces and the main player's sound.
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

#include "core/app_log.h"
#include "core/audio_engine.h"
#include "core/settings_store.h"
#include "media/player.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/video_frame.h"

namespace zelvo {

void MainWindow::_setup_vlc() {
    try {
        player_ = std::make_unique<media::Player>(media::main_instance_options());
    } catch (const std::exception& e) {
        app_log::log_exception(app_log::Level::Critical, "Falha ao iniciar o VLC", std::current_exception());
        // The runtime validator reports the error itself; a box there would wait for nobody.
        if (!qEnvironmentVariableIsSet("ZELVO_VALIDATOR"))
            QMessageBox::critical(this, QStringLiteral("VLC não encontrado"),
                                  QStringLiteral("Não foi possível iniciar o motor de vídeo VLC.\n\n"
                                                 "Instale o VLC Media Player para usar esta versão nativa.\n\n"
                                                 "Detalhe: ") +
                                      QString::fromStdString(e.what()));
        throw;
    }
}

void MainWindow::_connect_player_events() {
    auto* p = player_.get();
    connect(p, &media::Player::state_changed, this, [this] { _sync_main_playback_ui(); });
    // Sound settings need an audio output, which exists once the media plays.
    connect(p, &media::Player::playing, this, [this] {
        if (!_closing) _apply_main_audio_video_settings();
    });
    // The picture rules need a video output.
    connect(p, &media::Player::video_output, this, [this](int count) {
        if (_closing || count <= 0) return;
        apply_video_display_mode();
        _apply_main_video_adjustments();
    });
    connect(p, &media::Player::length_changed, this, [this] {
        if (!_closing) _update_vod_seek_bar();
    });
    connect(p, &media::Player::time_changed, this, [this](qint64 ms) {
        if (_closing || !audio_visualizer->isVisible()) return;
        audio_visualizer->advance_phase(ms >= 0 ? 0.07 + double(ms % 997) / 9970.0 : 0.09);
        audio_visualizer->force_frame();
    });
}

void MainWindow::_release_engines() noexcept {
    // Destroying the player detaches its events, stops it and releases libVLC's objects; it never
    // throws.
    player_.reset();
}

void MainWindow::_attach_video_output() {
    if (video && player_ && !video->attach(*player_)) app_log::debug("Superficie de video sem janela nativa");
}

media::Options MainWindow::_main_media_options(const Channel& channel) const {
    return host_ ? host_->contributed_options(channel) : media::Options{};
}

void MainWindow::_apply_main_audio() {
    const bool silent = main_muted || main_volume == 0;
    if (player_) {
        // Before the first play there is no audio output yet; the playing event applies it again.
        // The extra gain of the sound settings goes on top of the slider (up to 200 %).
        if (!player_->set_volume(audio_engine::effective_volume(settings_->map(), main_volume)))
            app_log::debug("Volume principal ainda sem saida de audio");
        player_->set_mute(silent);
    }
    if (audio_visualizer) audio_visualizer->set_strength(silent ? 0.12 : std::clamp(main_volume / 100.0, 0.18, 1.0));
}

void MainWindow::_apply_main_audio_video_settings() {
    _apply_main_audio();
    _apply_main_video_adjustments();
}

void MainWindow::_show_audio_visualizer(const QString& title, const QString& subtitle) {
    audio_visualizer->set_media_info(title, subtitle);
    audio_visualizer->set_strength(std::clamp(main_volume / 100.0, 0.18, 1.0));
    audio_visualizer->set_paused(false);
    audio_visualizer->set_active(true);
    video->hide();
    video->lower();
    main_media_stack->setCurrentWidget(audio_visualizer);
    audio_visualizer->show();
    audio_visualizer->raise();
    audio_visualizer->force_frame();
}

void MainWindow::_show_video_surface() {
    audio_visualizer->set_active(false);
    audio_visualizer->set_paused(false);
    audio_visualizer->hide();
    main_media_stack->setCurrentWidget(video);
    video->show();
    video->raise();
}

bool MainWindow::_select_main_surface_for_source(const std::string& source, const QString& display_name) {
    if (media::is_audio_only_source(source)) {
        _show_audio_visualizer(display_name.isEmpty() ? QStringLiteral("Áudio local") : display_name,
                               QStringLiteral("ZELVO Audio Spectrum — visualização dinâmica"));
        return true;
    }
    _show_video_surface();
    return false;
}

}  // namespace zelvo
