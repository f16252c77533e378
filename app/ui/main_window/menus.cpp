// Menu bar and the window's own keyboard shortcuts. Each key is bound once, by a QShortcut; the
// menu entries only show it after a tab.
#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "ui/main_window/main_window.h"
#include "ui/main_window/settings_model.h"

namespace zelvo {

void MainWindow::_build_menus() {
    auto* bar = menuBar();
    menu_file = bar->addMenu(QStringLiteral("Arquivo"));
    action_open_media = menu_file->addAction(QStringLiteral("Abrir mídia ou playlist"));
    menu_file->addSeparator();
    action_close_app = menu_file->addAction(QStringLiteral("Fechar aplicativo\tCtrl+Q"));
    connect(action_open_media, &QAction::triggered, this, &MainWindow::open_file);
    connect(action_close_app, &QAction::triggered, this, &MainWindow::close);

    menu_settings = bar->addMenu(QStringLiteral("Configurações"));
    action_manage_playlists = menu_settings->addAction(QStringLiteral("Gerenciar listas M3U..."));
    action_audio_image = menu_settings->addAction(QStringLiteral("🎚 Áudio & Imagem"));
    connect(action_manage_playlists, &QAction::triggered, this, &MainWindow::open_playlist_settings);
    connect(action_audio_image, &QAction::triggered, this, &MainWindow::open_audio_controls);
    auto* tester = menu_settings->addAction(QStringLiteral("Teste de canais...\tCtrl+T"));
    connect(tester, &QAction::triggered, this, &MainWindow::open_channel_tester);

    menu_view = bar->addMenu(QStringLiteral("Exibição"));
    action_fullscreen = menu_view->addAction(QStringLiteral("Tela inteira\tF11"));
    connect(action_fullscreen, &QAction::triggered, this, &MainWindow::toggle_fullscreen);
    menu_screen_format = menu_view->addMenu(QStringLiteral("Formato da tela"));
    screen_mode_actions = new QActionGroup(this);
    screen_mode_actions->setExclusive(true);
    for (const auto& mode : settings_model::display_modes()) {
        auto* action = menu_screen_format->addAction(QString::fromUtf8(mode.label_pt));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(mode.key));
        action->setChecked(video_display_mode == QLatin1String(mode.key));
        screen_mode_actions->addAction(action);
    }
    connect(screen_mode_actions, &QActionGroup::triggered, this,
            [this](QAction* action) { set_video_display_mode(action->data().toString()); });
    menu_view->addSeparator();
    action_open_pip = menu_view->addAction(QStringLiteral("Abrir canal selecionado no PiP"));
    connect(action_open_pip, &QAction::triggered, this, &MainWindow::open_pip_for_selected);

    menu_about = bar->addMenu(QStringLiteral("About / Sobre"));
    auto* about = menu_about->addAction(QStringLiteral("Sobre o ZELVO Stream Player..."));
    menu_about->addSeparator();
    auto* tech = menu_about->addAction(QStringLiteral("Recursos e informações técnicas"));
    connect(about, &QAction::triggered, this, &MainWindow::show_about_dialog);
    connect(tech, &QAction::triggered, this, &MainWindow::show_about_dialog);
}

void MainWindow::_setup_shortcuts() {
    auto bind = [this](const QKeySequence& key, auto slot) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    bind(QKeySequence(Qt::Key_F11), &MainWindow::toggle_fullscreen);
    bind(QKeySequence(Qt::Key_Escape), &MainWindow::exit_fullscreen);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Q), &MainWindow::close);
    bind(QKeySequence(Qt::CTRL | Qt::Key_G), &MainWindow::open_epg_grid);
}

}  // namespace zelvo
