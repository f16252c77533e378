#pragma once
// The window where the user adds, edits, loads, refreshes and deletes saved lists, sets the list
// used only by the PiP, the guide source and opens the parental set-up. Loading is never done
// here: the host (the main window) runs its loading pipeline.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/storage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zelvo {

// What the dialog needs from the main window.
class PlaylistSettingsHost {
public:
    virtual ~PlaylistSettingsHost() = default;
    virtual json& playlists() = 0;
    virtual json& settings() = 0;
    virtual bool save_playlists() = 0;
    virtual bool save_settings() = 0;
    virtual void refresh_saved_playlist_combo(const std::string& select_id) = 0;
    // True when a load was started.
    virtual bool load_saved_playlist(const std::string& id, bool refresh_from_url) = 0;
    virtual void clear_pip_playlist_cache() = 0;
    // Empties the PiP's loaded channels; with `address_changed` also its provider and retry state.
    virtual void reset_pip_list(bool address_changed) = 0;
    virtual QString t(const QString& text) const = 0;
    virtual void show_status(const QString& text) = 0;
    virtual void translate_widget_tree(QWidget* root) = 0;
    // The guide source and status text; nullopt while the guide module is not there.
    virtual std::optional<QString> guide_source() const { return std::nullopt; }
    virtual std::optional<QString> guide_status_text() const { return std::nullopt; }
    // Stores the source; returns the stored (maybe corrected) one, nullopt when no guide module.
    virtual std::optional<QString> set_guide_source(const QString&) { return std::nullopt; }
    // Loads the stored source in the background: done gets the programme count, failed the text
    // (both later, on the window thread); false when there is no guide module.
    virtual bool load_guide(std::function<void(qint64)>, std::function<void(const QString&)>) { return false; }
    // No guide any more: source, index and cache go.
    virtual void clear_guide_source() { set_guide_source(QString()); }
    // Opens the parental dialog; false when that feature is not there.
    virtual bool open_parental_dialog(QWidget*) { return false; }
};

class PlaylistSettingsDialog : public QDialog {
    Q_OBJECT
public:
    PlaylistSettingsDialog(PlaylistSettingsHost& host, QWidget* parent = nullptr);

    std::optional<std::string> editing_id;

    QLineEdit* name_input = nullptr;
    QLineEdit* url_input = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_clear = nullptr;
    QCheckBox* pip_enabled = nullptr;
    QLineEdit* pip_name_input = nullptr;
    QLineEdit* pip_url_input = nullptr;
    QLabel* pip_status = nullptr;
    QLineEdit* epg_input = nullptr;
    QLabel* epg_status = nullptr;
    QPushButton* btn_parental = nullptr;
    QListWidget* saved_list = nullptr;
    QPushButton* btn_load = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_delete = nullptr;

    void refill(const std::string& select_id = {});
    void save_entry();
    void clear_form();
    void load_selected(bool refresh_from_url);
    void delete_selected();
    void save_pip();
    void remove_pip();
    bool save_epg(bool announce = true);
    void remove_epg();
    void test_epg();

    // The four cache files of a saved list; missing ones are fine, other failures are logged.

private:
    void build();
    QWidget* build_form_box();
    QWidget* build_pip_box();
    QWidget* build_epg_box();
    QWidget* build_parental_box();
    QWidget* build_saved_box();
    void select_row(int row);
    std::string selected_id() const;
    void warn(const QString& title, const QString& text);

    PlaylistSettingsHost& host_;
};

}  // namespace zelvo
