// The keys of the on-screen features, the media keys and the "Recursos R33" menu.
#include <QAction>
#include <QMenu>
#include <QShortcut>

#include "features/features_r33/r33_manager.h"
#include "features/key_action.h"

namespace zelvo::r33 {

void R33Manager::_install_keys() {
    auto& chrome = host_.chrome;
    QWidget* window = _window();
    const auto key = [&](const QKeySequence& seq, const char* name, std::function<void()> handler) {
        QAction* a = make_key_action(window, this, QStringLiteral("r33_"), QLatin1String(name), std::move(handler));
        actions_.emplace_back(a);
        chrome.bind_shortcut(seq, a);
    };
    key(QKeySequence(Qt::Key_A), "next_source", [this] { next_source(false); });
    key(QKeySequence(Qt::Key_I), "show_banner", [this] { show_banner_now(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_L), "open_overlay", [this] { open_overlay(); });
    // The media QShortcuts need a window as their parent, so without one only the three feature
    // keys above exist.
    if (!window) return;
    // The media keys work in every window of the program (dialogs included).
    const std::pair<Qt::Key, const char*> media[] = {
        {Qt::Key_MediaTogglePlayPause, "play"}, {Qt::Key_MediaPlay, "play"},     {Qt::Key_MediaPause, "play"},
        {Qt::Key_MediaNext, "next"},            {Qt::Key_MediaPrevious, "prev"}, {Qt::Key_MediaStop, "stop"},
    };
    // Three keys share the "play" action, so the Play, Pause and Play/Pause shortcuts all carry
    // the object name r33_media_play. The action text is captured by value, so each lambda keeps
    // its own copy after the loop.
    for (const auto& [k, name] : media) {
        auto* shortcut = new QShortcut(QKeySequence(k), window);
        shortcut->setContext(Qt::ApplicationShortcut);
        shortcut->setObjectName(QStringLiteral("r33_media_%1").arg(QLatin1String(name)));
        const QString action = QLatin1String(name);
        connect(shortcut, &QShortcut::activated, this, [this, action] { media_key(action); });
        media_shortcuts_.emplace_back(shortcut);
    }
}

// The `own` helper adds an entry to the R33 menu through chrome and tolerates a null result. Only
// a real entry gets an object name and is kept in actions_, and the caller still receives the
// null.
void R33Manager::_install_menu() {
    auto& chrome = host_.chrome;
    const auto own = [&](const char* name, const QString& text, std::function<void()> handler) {
        QAction* entry = chrome.add_menu_action(host::Menu::R33, text, std::move(handler));
        if (entry) {
            entry->setObjectName(QLatin1String(name));
            actions_.emplace_back(entry);
        }
        return entry;
    };
    own("action_r33_overlay", QStringLiteral("☰ Lista de canais sobre o vídeo\tCtrl+L"), [this] { open_overlay(); });
    own("action_r33_banner", QStringLiteral("ⓘ Mostrar barra de informação\tI"), [this] { show_banner_now(); });
    own("action_r33_fallback", QStringLiteral("⇄ Trocar para fonte alternativa\tA"), [this] { next_source(false); });
    own("action_r33_go_live", QStringLiteral("⏭ Voltar ao ao vivo"), [this] { go_live(); });

    // The Options entry has an empty handler and only carries the submenu; if chrome gave no
    // entry, no options submenu is built.
    QAction* options_entry = own("action_r33_options", QStringLiteral("Opções"), [] {});
    if (!options_entry) return;
    // A child of the R33 menu, so that it is found (and goes) with it.
    QWidget* owner = _window();
    // The submenu's owner becomes the last QMenu among the entry's associated objects, falling
    // back to the window when there is none.
    for (QObject* o : options_entry->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) owner = m;
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("menu_r33_options"));
    options_entry->setMenu(menu);
    const std::pair<Flag, const char*> flags[] = {
        {kOsdBanner, "Barra de informação ao trocar de canal"},
        {kLivePause, "Permitir pausar a TV ao vivo"},
        {kAutoNextEpisode, "Próximo episódio automático"},
        {kFallbackSources, "Fonte reserva automática quando o canal cai"},
        {kGlobalMediaKeys, "Teclas de mídia mesmo com o app em segundo plano"},
    };
    for (const auto& [flag, text] : flags) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QStringLiteral("action_r33_opt_%1").arg(QLatin1String(flag.key)));
        a->setCheckable(true);
        // The check mark is read from options_ once, when the menu is built.
        a->setChecked(options_.get(flag));
        actions_.emplace_back(a);
        const Flag f = flag;
        connect(a, &QAction::toggled, this, [this, f](bool on) {
            // Flags are compared by key. The global media keys go through set_global_media_keys,
            // which stores the choice itself with its default persist; every other flag is set in
            // options_ and saved at once.
            if (f.key == kGlobalMediaKeys.key) {
                set_global_media_keys(on);
                return;
            }
            options_.set(f, on);
            save();
        });
    }
}

}  // namespace zelvo::r33
