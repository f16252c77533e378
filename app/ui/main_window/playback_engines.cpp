// The two playback engines, the main screen's surfaces and the main player's sound.
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

#include "core/app_log.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"
#include "ui/video_frame.h"

namespace zelvo {

void MainWindow::_setup_vlc() {
    try {
        auto engines = media::create_engines();
        video_vlc_instance = vlc_instance = engines.main_instance;
        video_media_player = media_player = engines.main_player;
        pip_vlc_instance = engines.pip_instance;
        pip_media_player = engines.pip_player;
    } catch (const std::exception& e) {
        app_log::log_exception(app_log::Level::Critical, "Falha ao iniciar o VLC", std::current_exception());
        QMessageBox::critical(this, QStringLiteral("VLC não encontrado"),
                              QStringLiteral("Não foi possível iniciar o motor de vídeo VLC.\n\n"
                                             "Instale o VLC Media Player para usar esta versão nativa.\n\n"
                                             "Detalhe: ") +
                                  QString::fromStdString(e.what()));
        throw;
    }
}

void MainWindow::_release_engines() noexcept {
    media::EngineSet set{video_media_player ? video_vlc_instance : vlc_instance, video_media_player,
                         pip_vlc_instance, pip_media_player, main_audio_equalizer};
    if (!set.main_player) set.main_player = media_player;
    media::release_engines(set);
    video_vlc_instance = vlc_instance = pip_vlc_instance = nullptr;
    video_media_player = media_player = pip_media_player = nullptr;
    main_audio_equalizer = nullptr;
}

void MainWindow::_use_main_video_engine() {
    try {
        vlc_instance = video_vlc_instance;
        media_player = video_media_player;
        _show_video_surface();
    } catch (...) {
        swallowed("motor de video principal");
    }
}

void MainWindow::_attach_video_output() {
    try {
        if (video && media_player) video->attach(media_player);
    } catch (...) {
        swallowed("saida de video principal");
    }
}

void MainWindow::_attach_pip_output() {
    if (!pip_window || !pip_video || !pip_media_player) return;
    try {
        pip_video->attach(pip_media_player);
    } catch (...) {
        swallowed("saida de video do PiP");
    }
}

libvlc_media_t* MainWindow::_make_pip_video_media(const std::string& url) {
    auto* media = media::new_media(pip_vlc_instance, url);
    media::add_media_options(media, media::pip_media_options());
    return media;
}

libvlc_media_t* MainWindow::_configure_main_media_audio_options(libvlc_media_t* media) {
    try {
        media::add_media_options(media, _main_output_media_options());
    } catch (...) {
        _write_runtime_error(QStringLiteral("opções de saída de áudio principal"), std::current_exception());
    }
    return media;
}

void MainWindow::_apply_main_audio() {
    const bool silent = main_muted || main_volume == 0;
    try {
        if (media_player) {
            // Before the first play there is no audio output yet; libVLC keeps the values.
            if (libvlc_audio_set_volume(media_player, _effective_main_volume()) != 0)
                app_log::debug("Volume principal ainda sem saida de audio");
            libvlc_audio_set_mute(media_player, silent ? 1 : 0);
        }
        if (audio_visualizer)
            audio_visualizer->set_strength(silent ? 0.12 : std::clamp(main_volume / 100.0, 0.18, 1.0));
    } catch (...) {
        swallowed("audio principal");
    }
}

void MainWindow::_apply_main_audio_video_settings() {
    _apply_main_audio();
    _apply_main_equalizer();
    _apply_main_spatial_audio_settings();
    _apply_main_audio_extras();
    _apply_main_video_adjustments();
}

bool MainWindow::_is_audio_only_source(const std::string& source) { return media::is_audio_only_source(source); }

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
    QTimer::singleShot(0, audio_visualizer, [v = audio_visualizer] { v->raise(); });
    QTimer::singleShot(80, audio_visualizer, [v = audio_visualizer] { v->force_frame(); });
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
    if (_is_audio_only_source(source)) {
        _show_audio_visualizer(display_name.isEmpty() ? QStringLiteral("Áudio local") : display_name,
                               QStringLiteral("ZELVO Audio Spectrum — visualização dinâmica"));
        return true;
    }
    _show_video_surface();
    return false;
}

}  // namespace zelvo
