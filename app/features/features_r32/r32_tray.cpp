// The tray icon and its menu, showing and hiding the window, and minimising to the tray. Only
// where the system offers a tray; elsewhere nothing is made and minimising never hides.
#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "core/app_log.h"
#include "features/features_r32/r32_manager.h"
#include "ui/app_paths.h"

namespace zelvo::r32 {

// Without a system tray nothing is created and tray_ is not set. The icon is the window's icon;
// failing that, app.ico from the install folder if the file exists; otherwise a null icon. Any
// exception raised while building is swallowed with the "icone da bandeja" context.
void R32Manager::_install_tray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    try {
        QWidget* window = main_window();
        QIcon icon = window ? window->windowIcon() : QIcon();
        if (icon.isNull()) {
            const auto ico = QString::fromStdString((app_paths::install_folder() / "app.ico").string());
            if (QFileInfo::exists(ico)) icon = QIcon(ico);
        }
        // The icon is parented to this object, while the menu is held by tray_menu_, because
        // QSystemTrayIcon::setContextMenu does not take ownership of the menu.
        tray_ = new QSystemTrayIcon(icon, this);
        tray_->setToolTip(QStringLiteral("ZELVO Stream Player"));
        tray_menu_ = std::make_unique<QMenu>();
        tray_menu_->setObjectName(QStringLiteral("r32_tray_menu"));
        // Text is translated once, when the entry is created. A handler's exception is logged with
        // the entry's name instead of leaving the Qt slot. The action is returned so callers can
        // set its enabled state.
        auto add = [this](const char* name, const QString& text, std::function<void()> handler) {
            auto* action = tray_menu_->addAction(host_.translator.text(text));
            action->setObjectName(QLatin1String(name));
            connect(action, &QAction::triggered, this, [handler = std::move(handler), name] {
                try {
                    handler();
                } catch (...) {
                    app_log::log_exception(app_log::Level::Error, std::string("Falha na bandeja: ") + name,
                                           std::current_exception());
                }
            });
            return action;
        };
        add("tray_toggle", QStringLiteral("Mostrar / ocultar"), [this] { toggle_window(); });
        tray_menu_->addSeparator();
        add("tray_pause", QStringLiteral("⏯ Pausar / continuar"), [this] {
            if (suite_.toggle_pause) suite_.toggle_pause();
        })->setEnabled(static_cast<bool>(suite_.toggle_pause));
        add("tray_next", QStringLiteral("⏭ Próximo canal"), [this] { zap(1); });
        add("tray_previous", QStringLiteral("⏮ Canal anterior"), [this] { zap(-1); });
        add("tray_last", QStringLiteral("↩ Último canal"), [this] { last_channel(); });
        // Looked up once; the mute entry is enabled only if the host had a "mute" action when the
        // tray was built.
        QAction* mute = host_.chrome.action(QStringLiteral("mute"));
        add("tray_mute", QStringLiteral("🔇 Mudo"), [mute] {
            if (mute && mute->isEnabled()) mute->trigger();
        })->setEnabled(mute != nullptr);
        tray_menu_->addSeparator();
        // Quit closes the main window rather than ending the application directly, so the window's
        // own close handling decides what follows.
        add("tray_quit", QStringLiteral("✕ Sair"), [this] {
            if (QWidget* w = main_window()) w->close();
        });
        tray_->setContextMenu(tray_menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Single and double clicks toggle the window; the context click is left to the menu
            // set above.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) toggle_window();
        });
        tray_->show();
    } catch (...) {
        swallowed("icone da bandeja");
    }
}

// A window that is visible and not minimised is hidden. Otherwise, hidden or minimised, it is
// restored and always ends maximised and active, whatever size it had before.
void R32Manager::toggle_window() {
    QWidget* window = main_window();
    if (!window) return;
    if (window->isVisible() && !window->isMinimized()) {
        window->hide();
        return;
    }
    // The window attaches the video output again on its own show event.
    window->showNormal();
    // showNormal runs first so a minimised window leaves that state before it is maximised.
    window->showMaximized();
    window->raise();
    window->activateWindow();
}

// Acts only when the window exists, the tray exists, the window is minimised and minimize_to_tray
// is on. The hide is deferred to the event loop; the QPointer guard then re-checks that the window
// still exists and is still minimised, since the user may have restored it in between.
void R32Manager::_maybe_hide_to_tray() {
    QWidget* window = main_window();
    if (!window || !tray_ || !window->isMinimized() || !settings_->minimize_to_tray()) return;
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard || !guard->isMinimized()) return;
        guard->hide();
        if (!settings_->tray_hint_shown() && tray_) {
            tray_->showMessage(QStringLiteral("ZELVO Stream Player"),
                               host_.translator.text(QStringLiteral("O app continua na bandeja. Clique no ícone para voltar.")));
            // Set and saved at once, so the hint is not repeated while tray_hint_shown() reports
            // it as shown.
            settings_->set("_tray_hint_shown", true);
            save();
        }
    });
}

}  // namespace zelvo::r32
