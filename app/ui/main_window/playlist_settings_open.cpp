// Opens the playlist settings dialog with the main window as its host. The dialog edits copies of
// the saved lists and the settings map; each save hands them to the stores, which write at once
// and report a failed write to the user.
#include <QAction>
#include <QStatusBar>

#include "core/playlist_store.h"
#include "core/settings_store.h"
#include "host/guide.h"
#include "ui/main_window/window_host.h"
#include "ui/main_window/main_window.h"
#include "ui/playlist_settings_dialog.h"

namespace zelvo {

class DialogHost final : public PlaylistSettingsHost {
public:
    explicit DialogHost(MainWindow& w, SettingsStore& settings, PlaylistStore& lists)
        : w_(w), settings_(settings), lists_(lists),
          playlists_(playlists::entries_to_json(lists.entries())), map_(settings.map()) {}
    json& playlists() override { return playlists_; }
    json& settings() override { return map_; }
    bool save_playlists() override {
        lists_.replace_all(playlists::entries_from_json(playlists_));
        return lists_.flush();
    }
    bool save_settings() override {
        settings_.assign(map_);
        return settings_.flush();
    }
    void refresh_saved_playlist_combo(const std::string& id) override { w_.refresh_saved_playlist_combo(id); }
    bool load_saved_playlist(const std::string& id, bool refresh) override { return w_.load_saved_playlist(id, refresh); }
    void clear_pip_playlist_cache() override { w_.clear_pip_playlist_cache(); }
    // The PiP's loaded list goes; the next use reads (or downloads) the dedicated list again.
    void reset_pip_list(bool) override {
        w_.pip_channels.reset();
        w_.pip_group_counts.clear();
    }
    QString t(const QString& text) const override { return w_._t(text); }
    void show_status(const QString& text) override { w_.show_status(text); }
    void translate_widget_tree(QWidget* root) override { w_._translate_widget_tree(root); }
    // The guide box works with the guide a feature provides.
    std::optional<QString> guide_source() const override {
        if (auto* g = guide()) return g->source();
        return std::nullopt;
    }
    std::optional<QString> guide_status_text() const override {
        if (auto* g = guide()) return g->status_text();
        return std::nullopt;
    }
    std::optional<QString> set_guide_source(const QString& source) override {
        if (auto* g = guide()) return g->set_source(source);
        return std::nullopt;
    }
    bool load_guide(std::function<void(qint64)> done, std::function<void(const QString&)> failed) override {
        auto* g = guide();
        if (!g) return false;
        g->load(std::move(done), std::move(failed));
        return true;
    }
    void clear_guide_source() override {
        if (auto* g = guide()) g->clear();
    }
    // The child-mode feature binds this action; it opens over the settings dialog.
    bool open_parental_dialog(QWidget*) override {
        QAction* action = w_.host_->action(QStringLiteral("parental"));
        if (!action || !action->isEnabled()) return false;
        action->trigger();
        return true;
    }

private:
    host::Guide* guide() const { return w_.host_->guide(); }
    MainWindow& w_;
    SettingsStore& settings_;
    PlaylistStore& lists_;
    json playlists_;
    json map_;
};

void MainWindow::open_playlist_settings() {
    DialogHost host(*this, *settings_, *playlist_store_);
    PlaylistSettingsDialog dialog(host, this);
    dialog.exec();
    // A list deleted while it was loading: its result no longer reaches the screen.
    if (!loading_playlist_id_.empty() && !playlist_store_->find(loading_playlist_id_)) {
        ++job_tokens.main_list;
        loading_playlist_id_.clear();
        _set_busy(false);
        _hide_loading_overlay(QString(), true);
    }
}

}  // namespace zelvo
