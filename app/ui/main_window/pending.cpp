// Members whose behaviour belongs to components built after the window shell (the loading
// pipeline, playback control, responsive layout, PiP, guide, catalogue, audio effects and the
// feature managers). Until a component lands they keep the window usable: actions only log.
// Each component removes its members from this file when it defines them in its own file.
#include <QDateTime>
#include <QLabel>

#include "core/app_log.h"
#include "core/channel.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

void not_built(const char* what) { app_log::debug(std::string("Acao ainda nao disponivel: ") + what); }

}  // namespace

void MainWindow::apply_responsive_layout() {}
void MainWindow::_fit_to_screen() {}
void MainWindow::_install_primary_managers() {}
void MainWindow::_install_secondary_managers() {}
void MainWindow::_insert_control_strip_extras() {}
void MainWindow::_build_r33_menu() {}
void MainWindow::toggle_fullscreen() { not_built("tela inteira"); }
void MainWindow::exit_fullscreen() { not_built("sair da tela inteira"); }
void MainWindow::open_file() { not_built("abrir arquivo"); }
void MainWindow::open_playlist_settings() { not_built("configuracoes de listas"); }
void MainWindow::open_audio_controls() { not_built("audio"); }
void MainWindow::open_image_controls() { not_built("imagem"); }
void MainWindow::open_pip_for_selected() { not_built("PiP"); }
std::shared_ptr<const Channel> MainWindow::_selected_channel() const { return nullptr; }
void MainWindow::_open_media_details(const std::shared_ptr<const Channel>&) { not_built("detalhes"); }
int MainWindow::_open_catalog_window(const QString&) {
    not_built("catalogo");
    return -1;
}
bool MainWindow::_guide_has_programmes() const { return false; }
void MainWindow::_open_guide_window() { not_built("guia"); }
void MainWindow::_open_legacy_epg_grid() { not_built("grade antiga"); }
void MainWindow::show_about_dialog() { not_built("sobre"); }
void MainWindow::set_video_display_mode(const QString&) { not_built("formato da tela"); }
void MainWindow::apply_video_display_mode() {}
void MainWindow::_apply_main_equalizer() {}
void MainWindow::_apply_main_spatial_audio_settings() {}
void MainWindow::_apply_main_audio_extras() {}
void MainWindow::_apply_main_video_adjustments() {}
media::Options MainWindow::_main_output_media_options() const { return {}; }
int MainWindow::_effective_main_volume() const { return main_volume; }
void MainWindow::_reposition_pip_window() {}
// Plain play of the selected row until playback control (options by source, parental check,
// history) lands; enough for the demo list to play.
void MainWindow::play_selected() {
    const Channel* c = _current_channel_row();
    if (!c || !media_player || !vlc_instance || c->url().empty()) return;
    const std::string url(c->url());
    const QString name = QString::fromUtf8(c->name().data(), static_cast<qsizetype>(c->name().size()));
    _select_main_surface_for_source(url, name);
    libvlc_media_t* media = _configure_main_media_audio_options(media::new_media(vlc_instance, url));
    if (!media) return;
    libvlc_media_player_set_media(media_player, media);
    libvlc_media_release(media);
    libvlc_media_player_play(media_player);
    current_url = url;
    name_label->setText(name);
    group_label->setText(QStringLiteral("Grupo: ") + QString::fromStdString(std::string(group_key(*c))));
    _load_logo(std::string(c->logo()));
}
void MainWindow::play_selected_single_click() {
    const Channel* c = _current_channel_row();
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    if (!c || (std::string(c->url()) == _last_click_play_url && now - _last_click_play_ms < 450)) return;
    _last_click_play_url = std::string(c->url());
    _last_click_play_ms = now;
    play_selected();
}

}  // namespace zelvo
