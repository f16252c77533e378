// Menu bar, the window's actions and their keys. Every key has exactly one binding, on its action,
// and the menu shows it. Actions of features not installed stay disabled until one binds them.
#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "core/settings_model.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"

namespace zelvo {

// Builds the File, Settings, View and About menus in that order, then attaches menu-less actions
// to the window itself. Actions created with own_action get their handler here; those from
// declare_action get only an id and a text, so this function gives them no behaviour. The ids
// created here are the ones _link_controls and _setup_shortcuts look up, and the member pointers
// it stores are read by _setup_shortcuts, so it has to run before both.
void MainWindow::_build_menus() {
    // host_ is dereferenced without a check, so it must already be set when the menus are built.
    auto& h = *host_;
    auto* bar = menuBar();
    menu_file = bar->addMenu(QStringLiteral("Arquivo"));
    // The object name lets findChild and style-sheet selectors reach the menu regardless of its
    // visible title.
    menu_file->setObjectName(QStringLiteral("menu_file"));
    // The id open_media is also the target of btn_open_file_top in _link_controls.
    action_open_media = h.own_action(QStringLiteral("open_media"), QStringLiteral("Abrir mídia ou playlist"),
                                     [this] { open_file(); });
    menu_file->addAction(action_open_media);
    menu_file->addSeparator();
    // close_app is the action that _setup_shortcuts binds to Ctrl+Q through the action_close_app
    // pointer.
    action_close_app = h.own_action(QStringLiteral("close_app"), QStringLiteral("Fechar aplicativo"), [this] { close(); });
    menu_file->addAction(action_close_app);

    menu_settings = bar->addMenu(QStringLiteral("Configurações"));
    menu_settings->setObjectName(QStringLiteral("menu_settings"));
    action_manage_playlists = h.own_action(QStringLiteral("manage_playlists"), QStringLiteral("Gerenciar listas M3U..."),
                                           [this] { open_playlist_settings(); });
    menu_settings->addAction(action_manage_playlists);
    // "&&": a single "&" would be taken as a mnemonic and not shown.
    action_audio_image = h.declare_action(QStringLiteral("audio_controls"), QStringLiteral("🎚 Áudio && Imagem"));
    menu_settings->addAction(action_audio_image);
    // No member pointer is kept for the tester; _setup_shortcuts fetches it by its id to bind
    // Ctrl+T.
    menu_settings->addAction(h.declare_action(QStringLiteral("channel_tester"), QStringLiteral("Teste de canais...")));

    menu_view = bar->addMenu(QStringLiteral("Exibição"));
    menu_view->setObjectName(QStringLiteral("menu_view"));
    action_fullscreen = h.own_action(QStringLiteral("fullscreen"), QStringLiteral("Tela inteira"),
                                     [this] { toggle_fullscreen(); });
    menu_view->addAction(action_fullscreen);
    menu_screen_format = menu_view->addMenu(QStringLiteral("Formato da tela"));
    menu_screen_format->setObjectName(QStringLiteral("menu_screen_format"));
    // The group is parented to the window, so Qt deletes it with the window. Exclusivity means
    // checking one mode unchecks the previous one.
    screen_mode_actions = new QActionGroup(this);
    screen_mode_actions->setExclusive(true);
    // Creates one checkable entry per mode. The key goes into the object name as action_mode_<key>
    // and into data(); set_video_display_mode compares data() with the stored mode to re-check the
    // matching entry.
    for (const auto& mode : settings_model::display_modes()) {
        auto* action = menu_screen_format->addAction(QString::fromUtf8(mode.label_pt));
        action->setObjectName(QStringLiteral("action_mode_") + QLatin1String(mode.key));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(mode.key));
        // The initial check follows video_display_mode as it stands now. If no key matches it, no
        // entry starts checked.
        action->setChecked(video_display_mode == QLatin1String(mode.key));
        screen_mode_actions->addAction(action);
    }
    // QActionGroup::triggered fires on activation, not on setChecked, so the re-checking done in
    // set_video_display_mode does not come back here.
    connect(screen_mode_actions, &QActionGroup::triggered, this,
            [this](QAction* action) { set_video_display_mode(action->data().toString()); });
    menu_view->addSeparator();
    // btn_pip is linked to this id, so the button and the menu entry share one action.
    action_open_pip = h.declare_action(QStringLiteral("pip"), QStringLiteral("Abrir canal selecionado no PiP"));
    menu_view->addAction(action_open_pip);

    menu_about = bar->addMenu(QStringLiteral("About / Sobre"));
    menu_about->setObjectName(QStringLiteral("menu_about"));
    // btn_brand is linked to the about id, so clicking the brand reaches the same action as this
    // entry.
    menu_about->addAction(h.declare_action(QStringLiteral("about"), QStringLiteral("Sobre o ZELVO Stream Player...")));
    menu_about->addSeparator();
    menu_about->addAction(
        h.declare_action(QStringLiteral("technical_info"), QStringLiteral("Recursos e informações técnicas")));

    // Actions without a menu entry of their own: buttons and keys reach them.
    for (const auto& [id, text] : std::initializer_list<std::pair<const char*, const char*>>{
             {"image_controls", "▣ Imagem"},
             {"movies", "Filmes"},
             {"series", "Séries"},
             {"details", "Detalhes do conteúdo atual"},
             {"record", "● REC"},
             {"go_live", "⏭ Ao vivo"},
             {"guide", "Guia de programação"},
             {"home", "Home / Continuar assistindo"},
             {"search", "Busca global"},
             {"catchup", "⏪ Catch-up / Timeshift"},
             {"multiview", "▦ Multiview 2×2"},
             {"record_folder", "📁 Pasta das gravações"}})
        addAction(h.declare_action(QLatin1String(id), QString::fromUtf8(text)));
    // The feature centre's entries of the personal features.
    for (const auto& [id, text] : std::initializer_list<std::pair<const char*, const char*>>{
             {"favorite_folders", "Pastas de favoritos"}, {"parental", "Controle parental"}, {"profiles", "Perfis"},
             {"sync", "Sincronização"}, {"provider", "Provedor Xtream"}, {"list_changes", "Mudanças da lista"},
             {"updates", "Atualização automática"}})
        addAction(h.declare_action(QLatin1String(id), QString::fromUtf8(text)));
    // Adding these to the window rather than to a menu still places them in the window's action
    // list, which a window-context shortcut needs; Escape is bound to exit_fullscreen this way.
    addAction(h.own_action(QStringLiteral("exit_fullscreen"), QStringLiteral("Sair da tela inteira"),
                           [this] { exit_fullscreen(); }));
    // btn_favorite links to toggle_favorite, so the button and any key share this one handler.
    addAction(h.own_action(QStringLiteral("toggle_favorite"), QStringLiteral("Favoritar canal selecionado"),
                           [this] { toggle_favorite(); }));
    // play, pause and stop call the same slots that _setup_playback_controls connects to the
    // transport buttons, so an action trigger and a button click behave the same.
    addAction(h.own_action(QStringLiteral("play"), QStringLiteral("▶ Reproduzir"), [this] { play_main(); }));
    addAction(h.own_action(QStringLiteral("pause"), QStringLiteral("⏸ Pausar"), [this] { pause_main(); }));
    addAction(h.own_action(QStringLiteral("stop"), QStringLiteral("■ Parar"), [this] { stop(); }));
    addAction(h.own_action(QStringLiteral("mute"), QStringLiteral("Mudo"), [this] { toggle_main_mute(); }));
    addAction(h.own_action(QStringLiteral("groups_overview"), QStringLiteral("Grupos"), [this] { show_groups_view(); }));
}

// Pairs each button with an action id and hands the pair to the host. fullscreen appears twice, so
// the top-bar button and the player-strip button reach one action. Every id here is one registered
// in _build_menus.
void MainWindow::_link_controls() {
    auto& h = *host_;
    const std::pair<QPushButton*, const char*> links[] = {
        {btn_open_file_top, "open_media"},
        {btn_config_top, "manage_playlists"},
        {btn_movies_top, "movies"},
        {btn_series_top, "series"},
        {btn_details_top, "details"},
        {btn_fullscreen_top, "fullscreen"},
        {btn_pip, "pip"},
        {btn_favorite, "toggle_favorite"},
        {btn_rec, "record"},
        {btn_golive, "go_live"},
        {btn_fullscreen, "fullscreen"},
        {btn_audio, "audio_controls"},
        {btn_image, "image_controls"},
        {btn_brand, "about"},
    };
    // Makes one link_button call per pair, in table order.
    for (const auto& [button, id] : links) h.link_button(button, QLatin1String(id));
}

// Binds every key through the host to an action. Actions that have a member pointer use it; the
// others are fetched by id. guide was declared without a handler, so until something binds it,
// Ctrl+G reaches an action that has no behaviour from the menu code.
void MainWindow::_setup_shortcuts() {
    auto& h = *host_;
    // action_fullscreen is only set by _build_menus, so this call depends on that function having
    // run first.
    h.bind_shortcut(QKeySequence(Qt::Key_F11), action_fullscreen);
    h.bind_shortcut(QKeySequence(Qt::Key_Escape), h.action(QStringLiteral("exit_fullscreen")));
    h.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), action_close_app);
    h.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), h.action(QStringLiteral("channel_tester")));
    h.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), h.action(QStringLiteral("guide")));
}

}  // namespace zelvo
