#pragma once
// Profiles, viewing history, parental control (child mode), favourite folders and the library
// dialogs (Home, global search, details with a TMDb lookup). The lock reaches the rest of the
// player through the host: a group and row filter on the channel source and a play guard that
// refuses hidden content before any media exists.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "core/profiles/history_store.h"
#include "core/profiles/personal.h"
#include "features/feature.h"
#include "host/host.h"

class QDialog;
class QLabel;
class QMessageBox;

namespace zelvo::suite {
class CompleteSuiteManager;
}

namespace zelvo {

class ProfilesFeature final : public QObject, public Feature {
    Q_OBJECT
public:
    // suite_dir: the suite folder the four files live in.
    ProfilesFeature(host::Host& host, suite::CompleteSuiteManager& suite, std::filesystem::path suite_dir,
                    profiles::TmdbEndpoints tmdb = {});
    ~ProfilesFeature() override;
    void start() override;
    void shutdown() override;

    // ---- profiles ----
    QString active_profile() const;
    std::vector<std::string> profile_names() const;
    void create_profile(const QString& name);
    void switch_profile(const QString& name);
    void delete_profile(const QString& name, QWidget* over = nullptr);
    void sync_profile_favorites();
    void apply_active_profile();
    // profiles.json, history.json and favorite_collections.json read again (a sync download
    // replaced them), profiles normalised and the active one applied.
    void reload_synced();

    // ---- history ----
    profiles::HistoryStore& history() { return *history_; }
    profiles::EntryPtr history_for_url(std::string_view url) const;
    void _record_start(const Channel& channel);
    void _record_progress(const Channel& channel, qint64 position_ms, qint64 length_ms);
    std::vector<profiles::EntryPtr> recent_entries();
    std::vector<profiles::EntryPtr> continue_entries();
    std::vector<profiles::EntryPtr> most_watched_entries();
    std::vector<std::shared_ptr<const Channel>> favorite_channels() const;

    // ---- parental ----
    profiles::Parental& parental() { return parental_; }
    bool parental_lock_active() const { return parental_.lock_active(); }
    bool is_group_hidden(std::string_view group) const { return parental_.is_group_hidden(group); }
    bool is_content_hidden(const Channel& channel) const;
    // True when it may play; else the refusal box opens (after the caller returned).
    bool guard_content(const Channel& channel);
    bool unlock_parental(QWidget* over = nullptr);
    void refresh_visibility();
    // Writes parental.json; on failure the user is told and false comes back.
    bool save_parental(QWidget* over);
    // Asks a new PIN; true when one was set and saved.
    bool set_pin(QWidget* over);
    profiles::PinAttempts& attempts() { return attempts_; }

    // ---- folders ----
    profiles::Collections& collections() { return collections_; }
    void save_collections();

    // ---- dialogs ----
    void open_home();
    void open_search();
    void open_collections();
    void open_parental();
    void open_profiles();
    void open_current_details();
    void open_details(const std::shared_ptr<const Channel>& channel, QWidget* over = nullptr);
    // Fetches the picture on the pool and shows it scaled into the label; failures show nothing.
    void load_image(const std::string& url, QLabel* target);
    // The TMDb lookup of a details dialog: runs on the pool; done receives the text and the poster
    // URL, failed the redacted error. Nothing arrives once context is gone.
    void tmdb_lookup(const std::string& title, QObject* context, std::function<void(const profiles::TmdbResult&)> done,
                     std::function<void(const QString&)> failed);
    // Stored protected; "" when none.
    std::string tmdb_key() const;
    void store_tmdb_key(const std::string& key);
    const profiles::TmdbEndpoints& tmdb_endpoints() const { return tmdb_; }

    bool play(const std::shared_ptr<const Channel>& channel, qint64 resume_ms = 0);
    host::Host& host() { return host_; }
    suite::CompleteSuiteManager& suite() { return suite_; }
    // The last dialog or message box opened (tests).
    QPointer<QDialog> last_dialog;
    QPointer<QMessageBox> last_box;

signals:
    void visibility_refreshed();
    void image_loaded(QLabel* target);

private:
    QWidget* parent_for(QWidget* over) const;
    void show_dialog(QDialog* dialog);
    void save_profiles();
    void info(QWidget* over, const QString& title, const QString& text, bool warning = false);

    host::Host& host_;
    suite::CompleteSuiteManager& suite_;
    std::filesystem::path dir_;
    profiles::TmdbEndpoints tmdb_;
    profiles::ProfilesDoc profiles_;
    std::unique_ptr<profiles::HistoryStore> history_;
    profiles::Parental parental_;
    profiles::PinAttempts attempts_;
    profiles::Collections collections_;
    QTimer sync_timer_;
    bool shut_down_ = false;
    // Per row of the loaded list, whether the lock's lists name it: the row filter runs for every
    // row of every view, so it reads a byte instead of hashing two texts. Valid for one list and
    // one generation of the parental sets; anything else takes the lookups.
    void rebuild_hidden_rows();
    host::ChannelSource::ChannelList rows_list_;
    std::vector<std::uint8_t> rows_hidden_;
    std::uint64_t rows_generation_ = 0;
};

}  // namespace zelvo
