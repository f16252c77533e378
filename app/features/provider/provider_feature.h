#pragma once
// The provider account, sync, list changes and the update check: their dialogs, the 5-s list
// watch and the silent update check. Every transfer and comparison runs on the pool; a dialog's
// buttons wait meanwhile, and closing the dialog cancels its transfer and drops the result.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/provider/list_changes.h"
#include "core/redact.h"
#include "core/workers.h"
#include "core/provider/provider.h"
#include "core/provider/sync.h"
#include "core/provider/updates.h"
#include "features/feature.h"
#include "host/channel_source.h"
#include "host/clock.h"
#include "host/host_events.h"
#include "host/jobs.h"
#include "host/window_chrome.h"

class QDialog;

namespace zelvo::provider_ui {

class ProviderDialog;
class SyncDialog;
class UpdateDialog;

class ProviderFeature final : public QObject, public Feature {
    Q_OBJECT
public:
    // suite_dir: the suite folder (provider.json, sync.json, update.json, the baseline and the
    // synced files); data_dir: the application data folder ("updates" goes there).
    ProviderFeature(host::ChannelSource& channels, host::WindowChrome& chrome, host::HostEvents& events,
                    host::Jobs& jobs, host::Clock& clock, const http::Client& client,
                    std::filesystem::path suite_dir, std::filesystem::path data_dir);
    ~ProviderFeature() override;
    void start() override;
    void shutdown() override;

    // ---- provider ----
    provider::ProviderConfig provider;
    bool save_provider();
    // base_url, username and password (in clear) for the automatic guide detection.
    nlohmann::ordered_json provider_json() const;

    // ---- sync ----
    provider::SyncConfig sync_config;
    bool save_sync_config();
    // Set by the profiles feature: its favourites into profiles.json before an upload, its state
    // read again after a download.
    std::function<void()> before_upload;
    std::function<void()> after_download;

    // ---- list changes ----
    std::optional<provider::ListChange> last_playlist_change;
    // The watch's work (timer-driven; public for tests).
    void watch_list();
    int comparisons_started() const { return comparisons_started_; }
    bool comparison_running() const { return comparing_; }
    void show_playlist_changes();

    // ---- updates ----
    provider::UpdateConfig update_config;
    bool save_update_config();
    std::optional<provider::Installer> update_ready;
    // True when the installer started (the window closes 300 ms later).
    bool install_update();
    // The silent check's work (scheduled 6 s after start when enabled; public for tests).
    void silent_check();
    // Shows a tray balloon (title, text); set when a tray exists.
    std::function<void(const QString&, const QString&)> tray_balloon;

    // ---- openers ----
    void open_provider();
    void open_sync();
    void open_update();

    const std::filesystem::path& suite_dir() const { return suite_dir_; }
    const std::filesystem::path& updates_dir() const { return updates_dir_; }
    const http::Client& client() const { return client_; }
    host::Jobs& jobs() { return jobs_; }
    host::ChannelSource& channels() { return channels_; }
    host::WindowChrome& chrome() { return chrome_; }

    QPointer<QDialog> last_dialog;
    QPointer<QMessageBox> last_box;

    // Runs work on the pool; done or failed (redacted text) on this thread, only while ctx lives.
    template <class T>
    void run(QObject* ctx, std::function<T()> work, std::function<void(T&)> done,
             std::function<void(const QString&)> failed);

signals:
    void comparison_finished();
    void silent_check_finished(const QString& text);

private:
    void start_comparison(host::ChannelSource::ChannelList list);
    void show_changes_box();
    void show_dialog(QDialog* dialog);
    QWidget* parent_widget() const;

    host::ChannelSource& channels_;
    host::WindowChrome& chrome_;
    host::HostEvents& events_;
    host::Jobs& jobs_;
    host::Clock& clock_;
    const http::Client& client_;
    std::filesystem::path suite_dir_;
    std::filesystem::path updates_dir_;

    QTimer watch_timer_;
    QTimer silent_timer_;
    std::string last_signature_;
    bool comparing_ = false;
    host::ChannelSource::ChannelList pending_;
    bool box_after_comparison_ = false;
    int comparisons_started_ = 0;
    bool shut_down_ = false;
    std::shared_ptr<http::CancelToken> silent_cancel_;
};

template <class T>
void ProviderFeature::run(QObject* ctx, std::function<T()> work, std::function<void(T&)> done,
                          std::function<void(const QString&)> failed) {
    // The result waits in a shared slot; the queued signal only says it is there.
    auto slot = std::make_shared<std::optional<T>>();
    auto* task = new FunctionWorker([slot, work = std::move(work)] {
        *slot = work();
        return QVariant();
    });
    connect(task->signal_object(), &WorkerSignals::result, ctx, [slot, done = std::move(done)](const QVariant&) {
        if (*slot) done(**slot);
    });
    connect(task->signal_object(), &WorkerSignals::error, ctx, [failed = std::move(failed)](const QString& error) {
        failed(QString::fromStdString(redact_text(error.toStdString())));
    });
    task->start(jobs_.pool());
}

}  // namespace zelvo::provider_ui
