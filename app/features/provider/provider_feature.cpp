/*
 * ProviderFeature owns the provider, sync and update configs. It loads them from the suite folder
 * at construction and saves them when the dialogs ask. After start(), a repeating timer compares
 * the current channel list with a baseline on the pool whenever the list's signature changes, with
 * at most one comparison running and only the newest waiting list kept. When enabled, a
 * single-shot timer runs one silent update check. shutdown() stops both timers, cancels the silent
 * transfer, drops the waiting list and closes the last dialog and message box, and comparison
 * callbacks start nothing new after it.
 */
#include "features/provider/provider_feature.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "core/app_log.h"
#include "features/provider/provider_dialogs.h"

namespace zelvo::provider_ui {
namespace fs = std::filesystem;

namespace {
// Watch period, delay of the silent update check after start(), and how long its status message
// stays, all in milliseconds.
constexpr int kWatchMs = 5000;
constexpr int kSilentCheckMs = 6000;
constexpr int kStatusMs = 15000;
}  // namespace

ProviderFeature::ProviderFeature(host::ChannelSource& channels, host::WindowChrome& chrome, host::HostEvents& events,
                                 host::Jobs& jobs, host::Clock& clock, const http::Client& client,
                                 fs::path suite_dir, fs::path data_dir)
    : Feature(QStringLiteral("provider")),
      channels_(channels),
      chrome_(chrome),
      events_(events),
      jobs_(jobs),
      clock_(clock),
      client_(client),
      suite_dir_(std::move(suite_dir)),
      updates_dir_(std::move(data_dir) / "updates") {
    // The validator leaves the data folder as it found it.
    if (!runtime_validation()) {
        // Creation errors land in ec and are not checked.
        std::error_code ec;
        fs::create_directories(suite_dir_, ec);
        fs::create_directories(updates_dir_, ec);
    }
    // Configs are loaded even in validation runs; only directory creation is skipped there.
    provider = provider::load_provider(suite_dir_ / "provider.json");
    sync_config = provider::load_sync(suite_dir_ / "sync.json");
    update_config = provider::load_update(suite_dir_ / "update.json");
    // Repeating, so the watch fires every kWatchMs until shutdown().
    watch_timer_.setInterval(kWatchMs);
    connect(&watch_timer_, &QTimer::timeout, this, &ProviderFeature::watch_list);
    // Single-shot: at most one silent check per start().
    silent_timer_.setSingleShot(true);
    silent_timer_.setInterval(kSilentCheckMs);
    connect(&silent_timer_, &QTimer::timeout, this, &ProviderFeature::silent_check);
}

ProviderFeature::~ProviderFeature() = default;

void ProviderFeature::start() {
    chrome_.bind_action(QStringLiteral("provider"), [this] { open_provider(); });
    chrome_.bind_action(QStringLiteral("sync"), [this] { open_sync(); });
    chrome_.bind_action(QStringLiteral("list_changes"), [this] { show_playlist_changes(); });
    chrome_.bind_action(QStringLiteral("updates"), [this] { open_update(); });
    // The returned action may be null, and then no object name is set.
    if (auto* action =
            chrome_.add_menu_action(host::Menu::R33, QStringLiteral("⬆ Verificar atualização..."), [this] { open_update(); }))
        action->setObjectName(QStringLiteral("action_check_update"));
    watch_timer_.start();
    // No manifest (dev and test builds) means no silent check: nothing leaves the machine.
    if (update_config.auto_check && !provider::trim(update_config.manifest_url).empty() && !runtime_validation())
        silent_timer_.start();
}

void ProviderFeature::shutdown() {
    // Checked by the watch, the silent check and the comparison callbacks, so nothing new starts
    // after this point.
    shut_down_ = true;
    watch_timer_.stop();
    silent_timer_.stop();
    // Only the silent check's token is cancelled here; dialog transfers are cancelled when their
    // dialog closes.
    if (silent_cancel_) silent_cancel_->cancel();
    // A waiting list would otherwise be compared once the running comparison completes.
    pending_.reset();
    if (last_dialog) last_dialog->close();
    if (last_box) last_box->close();
}

bool ProviderFeature::save_provider() { return provider::save_provider(suite_dir_ / "provider.json", provider); }
bool ProviderFeature::save_sync_config() { return provider::save_sync(suite_dir_ / "sync.json", sync_config); }
bool ProviderFeature::save_update_config() { return provider::save_update(suite_dir_ / "update.json", update_config); }

nlohmann::ordered_json ProviderFeature::provider_json() const {
    // Returns JSON null only when all three fields are empty, so callers can tell an unset
    // provider from a partly set one.
    if (provider.base_url.empty() && provider.username.empty() && provider.password.empty()) return nullptr;
    return {{"base_url", provider.base_url}, {"username", provider.username}, {"password", provider.password}};
}

// ---- list changes ----

void ProviderFeature::watch_list() {
    if (shut_down_ || jobs_.closing()) return;
    auto list = channels_.channels();
    // A missing or empty list leaves last_signature_ unchanged, so the next non-empty list still
    // counts as new.
    if (!list || list->empty()) return;
    std::string signature = provider::list_signature(*list);
    // The signature check keeps the watch from comparing an unchanged list again on every tick.
    if (signature == last_signature_) return;
    last_signature_ = std::move(signature);
    start_comparison(std::move(list));
}

void ProviderFeature::start_comparison(host::ChannelSource::ChannelList list) {
    if (comparing_) {  // one at a time: the newest waiting list runs next
        // Replaces any earlier waiting list: with A running and B, then C arriving, B is dropped
        // and C runs after A.
        pending_ = std::move(list);
        return;
    }
    comparing_ = true;
    // Counted only when a comparison actually starts, not when a list is queued.
    ++comparisons_started_;
    const fs::path file = suite_dir_ / "playlist_baseline.json";
    // Read on the GUI thread from the injected clock and passed in, so the worker never touches
    // the clock.
    const std::int64_t now = clock_.now().toSecsSinceEpoch();
    run<provider::ListChange>(
        this, [list, file, now] { return provider::compare_with_baseline(*list, file, now); },
        [this](provider::ListChange& change) {
            comparing_ = false;
            last_playlist_change = change;
            emit comparison_finished();
            // Set by show_playlist_changes when it asked for a result that did not exist yet.
            if (box_after_comparison_) {
                box_after_comparison_ = false;
                show_changes_box();
            }
            // comparing_ is already false, so this call starts at once; exchange leaves pending_
            // empty for the next arrival.
            if (pending_ && !shut_down_) start_comparison(std::exchange(pending_, nullptr));
        },
        [this](const QString& error) {
            comparing_ = false;
            // A failed comparison cancels the requested box; the failure appears only in the log.
            box_after_comparison_ = false;
            app_log::warning("Falha ao comparar a lista: " + error.toStdString());
            emit comparison_finished();
            if (pending_ && !shut_down_) start_comparison(std::exchange(pending_, nullptr));
        });
}

void ProviderFeature::show_playlist_changes() {
    if (last_playlist_change) {
        show_changes_box();
        return;
    }
    // No result yet: compare now (on the pool) and show the box when it is there.
    auto list = channels_.channels();
    // With no list, an empty one is compared so the requested box still appears.
    if (!list) list = std::make_shared<const std::vector<Channel>>();
    box_after_comparison_ = true;
    // If a comparison is already running, its result opens the box instead.
    if (!comparing_) {
        // Recording the signature stops the watch from starting a second comparison of the same
        // list; an empty list gets an empty signature, matching watch_list, which never compares
        // empty lists.
        last_signature_ = list->empty() ? std::string() : provider::list_signature(*list);
        start_comparison(std::move(list));
    }
}

void ProviderFeature::show_changes_box() {
    if (!last_playlist_change) return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Mudanças da lista"),
                                QString::fromStdString(provider::change_text(*last_playlist_change)), QMessageBox::Ok,
                                parent_widget());
    // Deletes itself on close; last_box, a QPointer, then reads null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    last_box = box;
    box->open();
}

// ---- updates ----

bool ProviderFeature::install_update() {
    // Returns false with no other effect when no installer is ready or it could not be started.
    if (!update_ready || !provider::install_update(*update_ready)) return false;
    // Held as a QPointer so the delayed close is skipped if the window is gone before the timer
    // fires.
    QPointer<QWidget> window = chrome_.dialog_parent() ? chrome_.dialog_parent()->window() : nullptr;
    // The window is closed from the event loop 300 ms later, not from inside this call.
    QTimer::singleShot(300, this, [window] {
        if (window) window->close();
    });
    return true;
}

void ProviderFeature::silent_check() {
    if (shut_down_ || jobs_.closing()) return;
    // A fresh token for each run, kept in silent_cancel_ so shutdown() can stop the transfer.
    silent_cancel_ = std::make_shared<http::CancelToken>();
    auto cancel = silent_cancel_;
    const std::string url = update_config.manifest_url;
    const fs::path dir = updates_dir_;
    const http::Client* client = &client_;
    run<provider::UpdateCheck>(
        this, [client, url, dir, cancel] { return provider::check_update(*client, url, dir, false, cancel.get()); },
        [this](provider::UpdateCheck& r) {
            const QString text = QString::fromStdString(r.text);
            // Only a text containing this phrase is announced; every text is still emitted below.
            if (text.contains(QStringLiteral("Nova versão"))) {
                // The first line of the text: for "A\nB" it is "A".
                const QString first = text.section(QLatin1Char('\n'), 0, 0);
                chrome_.show_status(first + QStringLiteral(" — menu Mais recursos > Atualização"), kStatusMs);
                if (tray_balloon)
                    tray_balloon(QStringLiteral("ZELVO Stream Player"),
                                 first + QStringLiteral("\nAbra Mais recursos > Atualização automática."));
            }
            emit silent_check_finished(text);
        },
        [this](const QString& error) {
            // Only the last line of the already redacted error is logged.
            app_log::info("Verificação de atualização sem sucesso: " +
                          error.section(QLatin1Char('\n'), -1).toStdString());
            // An empty text tells listeners that the check failed.
            emit silent_check_finished(QString());
        });
}

// ---- openers ----

void ProviderFeature::show_dialog(QDialog* dialog) {
    // The dialog deletes itself on close and last_dialog, a QPointer, then reads null; open()
    // shows it without blocking.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    last_dialog = dialog;
    dialog->open();
}

QWidget* ProviderFeature::parent_widget() const {
    // Over the centre when it is open, so the dialog takes input.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return chrome_.dialog_parent();
}

// Each opener builds a fresh dialog; an earlier one stays open, but last_dialog then tracks only
// the newest.
void ProviderFeature::open_provider() { show_dialog(new ProviderDialog(*this, parent_widget())); }
void ProviderFeature::open_sync() { show_dialog(new SyncDialog(*this, parent_widget())); }
void ProviderFeature::open_update() { show_dialog(new UpdateDialog(*this, parent_widget())); }

}  // namespace zelvo::provider_ui
