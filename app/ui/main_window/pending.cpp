// Members whose behaviour belongs to components built after the window shell (the loading
// pipeline, playback control, responsive layout, PiP, guide, catalogue, audio effects and the
// feature managers). Until a component lands they keep the window usable: actions only log.
// Each component removes its members from this file when it defines them in its own file.
#include "core/app_log.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

void not_built(const char* what) { app_log::debug(std::string("Acao ainda nao disponivel: ") + what); }

}  // namespace

void MainWindow::_install_primary_managers() {}
void MainWindow::_install_secondary_managers() {}
void MainWindow::_insert_control_strip_extras() {}
void MainWindow::_build_r33_menu() {}
void MainWindow::open_audio_controls() { not_built("audio"); }
void MainWindow::open_image_controls() { not_built("imagem"); }
void MainWindow::open_pip_for_selected() { not_built("PiP"); }
void MainWindow::_open_media_details(const std::shared_ptr<const Channel>&) { not_built("detalhes"); }
int MainWindow::_open_catalog_window(const QString&) {
    not_built("catalogo");
    return -1;
}
bool MainWindow::_guide_has_programmes() const { return false; }
void MainWindow::_open_guide_window() { not_built("guia"); }
void MainWindow::_open_legacy_epg_grid() { not_built("grade antiga"); }
void MainWindow::show_about_dialog() { not_built("sobre"); }
void MainWindow::_apply_main_equalizer() {}
void MainWindow::_apply_main_spatial_audio_settings() {}
void MainWindow::_apply_main_audio_extras() {}
media::Options MainWindow::_main_output_media_options() const { return {}; }
int MainWindow::_effective_main_volume() const { return main_volume; }
void MainWindow::_reposition_pip_window() {}

}  // namespace zelvo
