// Opens the playlist settings dialog with the main window as its host.
#include <QStatusBar>

#include "ui/main_window/main_window.h"
#include "ui/playlist_settings_dialog.h"

namespace zelvo {
namespace {

class WindowHost final : public PlaylistSettingsHost {
public:
    explicit WindowHost(MainWindow& w) : w_(w) {}
    json& playlists() override { return w_.playlists; }
    json& settings() override { return w_.settings; }
    bool save_playlists() override { return w_.save_playlists(); }
    bool save_settings() override { return w_.save_settings(); }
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
    void translate_widget_tree(QWidget* root) override {
        if (w_.language == QLatin1String("en")) w_._translate_widget_tree(root);
    }

private:
    MainWindow& w_;
};

}  // namespace

void MainWindow::open_playlist_settings() {
    WindowHost host(*this);
    PlaylistSettingsDialog dialog(host, this);
    dialog.exec();
}

}  // namespace zelvo
