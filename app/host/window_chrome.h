#pragma once
// Menus, buttons, keys and messages of the window that features bind to.
#include <QKeySequence>
#include <QString>
#include <functional>

class QAction;
class QPushButton;
class QWidget;

namespace zelvo::host {

class Guide;

// Where a feature's top-row button goes: the browsing group holds Home, films, series, search,
// guide, more and details, in that order.
enum class ToolbarSlot { BeforeFilms, AfterSeries };

// R32 and R33: "Recursos R32" and "Recursos R33", each made after the others on its first entry.
enum class Menu { File, Settings, View, About, R32, R33 };

class WindowChrome {
public:
    virtual ~WindowChrome() = default;

    virtual QWidget* dialog_parent() = 0;

    // The window's action with this id (e.g. "audio", "pip", "about"); the window creates each one
    // disabled and it stays so until a feature binds it. Null for an unknown id.
    virtual QAction* action(const QString& id) = 0;
    // Binds and enables the action; false when the id is unknown or already bound.
    virtual bool bind_action(const QString& id, std::function<void()> handler) = 0;

    // A new entry of a menu, enabled and bound to the handler.
    virtual QAction* add_menu_action(Menu menu, const QString& text, std::function<void()> handler) = 0;
    // A separator after the menu's last entry.
    virtual void add_menu_separator(Menu menu) = 0;
    // A button of the control strip; the responsive layout fits it with the others.
    virtual QPushButton* add_strip_button(const QString& text, const QString& tooltip,
                                          std::function<void()> handler) = 0;
    // A section of the settings menu that opens the widget the factory builds in a dialog.
    virtual void add_settings_section(const QString& title, std::function<QWidget*(QWidget* parent)> factory) = 0;
    // One binding per key: false (and nothing bound) when the key already has one. The action
    // shows the key in its menu.
    virtual bool bind_shortcut(const QKeySequence& key, QAction* action) = 0;

    virtual void show_status(const QString& text, int timeout_ms = 6000) = 0;

    // An icon button of the top row (icon: a file of assets/topbar, 22 px, kept out when the file
    // is missing); the row is arranged in its four groups. Buttons of one slot keep their order.
    virtual QPushButton* add_toolbar_button(ToolbarSlot slot, const QString& object_name, const QString& icon,
                                            const QString& tooltip, std::function<void()> handler) = 0;
    // A widget of the info panel's details column, below the channel's name and group; false
    // (and the widget left alone) when the window has no such column.
    virtual bool add_info_item(QWidget* widget) = 0;
    // A widget of the bottom bar, just before the window's own volume control; false (and the
    // widget left alone) when the window has no such bar.
    virtual bool add_bottom_widget(QWidget* widget) {
        (void)widget;
        return false;
    }
    // The guide the settings dialog's guide box works with (null: none).
    virtual void provide_guide(Guide* guide) = 0;
};

}  // namespace zelvo::host
