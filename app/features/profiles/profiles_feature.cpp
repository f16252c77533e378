/*
 * ProfilesFeature keeps named profiles, per-profile viewing history, the parental lock and
 * favourite folders, each stored as JSON under dir_. start() wires it into the host: group and row
 * filters, a play guard and the suite's history callbacks. A timer then copies the live favourites
 * into the active profile every few seconds, and shutdown() undoes that wiring and writes what is
 * pending. Every write is skipped while runtime_validation() is true. Parental visibility is
 * answered from a per-row cache, rebuilt when a list arrives or the lock changes, with a slower
 * lookup as fallback.
 */
#include "features/profiles/profiles_feature.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QThreadPool>
#include <algorithm>

#include "core/app_log.h"
#include "core/favorites_store.h"
#include "core/http.h"
#include "core/redact.h"
#include "core/security.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/complete_suite/suite_worker.h"
#include "features/profiles/library_dialogs.h"
#include "features/profiles/parental_dialog.h"

namespace zelvo {
using security::hash_pin;
using security::is_protected;
using security::pin_needs_upgrade;
using security::protect;
using security::unprotect;
using security::verify_pin;

namespace {

// Uses the view's explicit length, so the text need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string u8(const QString& s) { return s.toUtf8().toStdString(); }

// Period of the timer that copies the favourites store into the active profile's slot.
constexpr int kFavoritesSyncMs = 6000;
// 8LL << 20 is 8 MiB (8,388,608 bytes), the largest reply body load_image will read.
constexpr std::int64_t kImageMaxBytes = 8LL << 20;

}  // namespace

// parental_ and attempts_ are built from paths under dir_, which works because dir_ is declared
// before them in the class and members initialise in declaration order.
ProfilesFeature::ProfilesFeature(host::Host& host, suite::CompleteSuiteManager& suite, std::filesystem::path suite_dir,
                                 profiles::TmdbEndpoints tmdb)
    : Feature(QStringLiteral("profiles")),
      host_(host),
      suite_(suite),
      dir_(std::move(suite_dir)),
      tmdb_(std::move(tmdb)),
      parental_(dir_ / "parental.json"),
      attempts_(dir_ / "parental_attempts.json") {
    // False under runtime validation, so the constructor then leaves every file as it found it.
    const bool writes = !runtime_validation();
    const auto profiles_file = dir_ / "profiles.json";
    // Favourites saved after the profile's last copy (the player ended inside the 6-s sync) are the
    // newer list: applying the older profile at start would drop them.
    const bool favourites_newer = [&] {
        // Separate error codes per file: if either time cannot be read (for example a missing
        // file), the lambda returns false and the stored profile is kept.
        std::error_code a, b;
        const auto fav_time = std::filesystem::last_write_time(host_.channels.favorites().path(), a);
        const auto prof_time = std::filesystem::last_write_time(profiles_file, b);
        return !a && !b && fav_time > prof_time;
    }();
    profiles_ = profiles::normalise_profiles(storage::load_json(profiles_file, json::object()),
                                             host_.channels.favorites().urls());
    if (favourites_newer) {
        auto urls = host_.channels.favorites().urls();
        std::sort(urls.begin(), urls.end());
        profiles_.profiles[profiles_.active] = std::move(urls);
    }
    // The normalised document is written back at once, outside validation only.
    if (writes) save_profiles();
    history_ = std::make_unique<profiles::HistoryStore>(dir_ / "history.json", host_.jobs.pool());
    // When the file is missing, folders start as a single "Geral" folder with no entries.
    collections_ = profiles::collections_from_json(
        storage::load_json(dir_ / "favorite_collections.json", json{{"Geral", json::array()}}));
    // A key left in clear by an older version is stored protected from now on.
    if (writes) {
        const auto file = dir_ / "suite_settings.json";
        json data = storage::load_json(file, json::object());
        // A non-object document, a missing or non-string key, an empty value or one already
        // protected leaves the file untouched.
        if (data.is_object()) {
            auto it = data.find("tmdb_api_key");
            if (it != data.end() && it->is_string() && !it->get<std::string>().empty() &&
                !is_protected(it->get<std::string>())) {
                // A failure to protect or save is only logged; construction continues and the
                // clear value stays on disk.
                try {
                    *it = protect(it->get<std::string>());
                    storage::save_json(file, data);
                } catch (const std::exception& e) {
                    app_log::warning(std::string("Nao foi possivel proteger a chave do TMDb: ") + e.what());
                }
            }
        }
    }
    // Configured here but started only at the end of start().
    sync_timer_.setInterval(kFavoritesSyncMs);
    connect(&sync_timer_, &QTimer::timeout, this, &ProfilesFeature::sync_profile_favorites);
}

ProfilesFeature::~ProfilesFeature() {
    // shut_down_ makes this a no-op after an explicit shutdown(), so the teardown runs once.
    if (!shut_down_) shutdown();
}

void ProfilesFeature::start() {
    auto& ch = host_.chrome;
    ch.bind_action(QStringLiteral("home"), [this] { open_home(); });
    ch.bind_action(QStringLiteral("search"), [this] { open_search(); });
    ch.bind_action(QStringLiteral("details"), [this] { open_current_details(); });
    ch.bind_action(QStringLiteral("favorite_folders"), [this] { open_collections(); });
    ch.bind_action(QStringLiteral("parental"), [this] { open_parental(); });
    ch.bind_action(QStringLiteral("profiles"), [this] { open_profiles(); });
    // Both filters are installed before apply_active_profile, so its refresh_rows already hides
    // locked groups and rows.
    host_.channels.add_group_filter([this](std::string_view group) { return !parental_.is_group_hidden(group); });
    host_.channels.add_row_filter([this](const Channel& c) { return !is_content_hidden(c); });
    // Every delivered list invalidates the row cache, because the cache is tied to one list
    // object.
    connect(&host_.events, &host::HostEvents::list_delivered, this, [this] { rebuild_hidden_rows(); });
    // Files the user opened are theirs: only list content is guarded.
    host_.playback.add_play_guard([this](const Channel& c, host::PlayOrigin origin) {
        // Local files always pass; any other origin must pass guard_content.
        return origin == host::PlayOrigin::LocalFile || guard_content(c);
    });
    // These callbacks capture this. shutdown() clears them so the suite stops calling into the
    // feature.
    suite_.on_history_start = [this](const Channel& c) { _record_start(c); };
    suite_.on_history_progress = [this](const Channel& c, qint64 pos, qint64 len) { _record_progress(c, pos, len); };
    suite_.active_profile = [this] { return active_profile(); };
    connect(&host_.events, &host::HostEvents::closing, this, [this] { sync_timer_.stop(); });
    apply_active_profile();
    rebuild_hidden_rows();
    // A second refresh, now with the row cache built, only when the lock is active.
    if (parental_.lock_active()) host_.channels.refresh_rows();
    sync_timer_.start();
}

// Idempotent through shut_down_. Outside validation, favourites are synced and history is flushed.
// Any exception from the sync is swallowed so the flush still runs.
void ProfilesFeature::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    sync_timer_.stop();
    suite_.on_history_start = nullptr;
    suite_.on_history_progress = nullptr;
    suite_.active_profile = nullptr;
    if (!runtime_validation()) {
        try {
            sync_profile_favorites();
        } catch (...) {
            swallowed("sync_profile_favorites");
        }
        history_->flush();
    }
    // last_dialog is a QPointer, so a dialog that has already been deleted is null here and
    // skipped.
    if (last_dialog) last_dialog->close();
}

// Parent order: the caller's widget, then any open modal window so new boxes stack above it, then
// the main window's dialog parent.
QWidget* ProfilesFeature::parent_for(QWidget* over) const {
    if (over) return over;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return host_.chrome.dialog_parent();
}

// open() shows the dialog window-modal and returns at once; WA_DeleteOnClose frees it on close,
// which also clears last_dialog.
void ProfilesFeature::show_dialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    last_dialog = dialog;
    host_.translator.translate_tree(dialog);
    dialog->open();
}

void ProfilesFeature::info(QWidget* over, const QString& title, const QString& text, bool warning) {
    // Non-blocking like show_dialog: the box frees itself when closed.
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                                QMessageBox::Ok, parent_for(over));
    box->setAttribute(Qt::WA_DeleteOnClose);
    last_box = box;
    box->open();
}

bool ProfilesFeature::play(const std::shared_ptr<const Channel>& channel, qint64 resume_ms) {
    return suite_.play_channel(channel, resume_ms);
}

// ---- profiles ----

QString ProfilesFeature::active_profile() const {
    // An empty active name is displayed as the default profile name.
    return profiles_.active.empty() ? qs(profiles::kDefaultProfile) : qs(profiles_.active);
}

std::vector<std::string> ProfilesFeature::profile_names() const {
    std::vector<std::string> names;
    for (const auto& [name, favs] : profiles_.profiles) names.push_back(name);
    return names;
}

void ProfilesFeature::save_profiles() {
    if (runtime_validation()) return;  // the validator leaves the data folder as it found it
    try {
        storage::save_json(dir_ / "profiles.json", profiles_.to_json());
    } catch (const std::exception& e) {
        app_log::warning(std::string("Nao foi possivel salvar profiles.json: ") + e.what());
    }
}

void ProfilesFeature::create_profile(const QString& name) {
    // Names are trimmed. An empty name or one already present is ignored, so an existing profile's
    // favourites are never overwritten.
    const std::string key = u8(name.trimmed());
    if (key.empty() || profiles_.profiles.count(key)) return;
    profiles_.profiles[key] = {};
    save_profiles();
}

void ProfilesFeature::switch_profile(const QString& name) {
    // Not trimmed here, so the name must match a stored key exactly.
    const std::string key = u8(name);
    if (!profiles_.profiles.count(key)) return;
    // The outgoing profile takes the current favourites first. Otherwise edits made since the last
    // timer tick would be lost when apply_active_profile replaces the store.
    sync_profile_favorites();
    profiles_.active = key;
    save_profiles();
    apply_active_profile();
    host_.chrome.show_status(QStringLiteral("Perfil ativo: ") + name);
}

void ProfilesFeature::delete_profile(const QString& name, QWidget* over) {
    const std::string key = u8(name);
    // The active profile cannot be deleted; the user gets a warning box instead.
    if (key == profiles_.active) {
        info(over, QStringLiteral("Perfis"), QStringLiteral("Troque de perfil antes de excluir o perfil ativo."), true);
        return;
    }
    // An unknown name returns here, before history or the file are touched.
    if (!profiles_.profiles.erase(key)) return;
    history_->erase_profile(key);
    save_profiles();
}

void ProfilesFeature::sync_profile_favorites() {
    auto urls = host_.channels.favorites().urls();
    // operator[] creates an empty slot if the active name has none.
    auto& slot = profiles_.profiles[profiles_.active];
    // Saving only on change keeps the timer from rewriting profiles.json every tick.
    if (slot == urls) return;
    slot = std::move(urls);
    save_profiles();
}

void ProfilesFeature::reload_synced() {
    profiles_ = profiles::normalise_profiles(storage::load_json(dir_ / "profiles.json", json::object()),
                                             host_.channels.favorites().urls());
    // The normalised result is written straight back.
    save_profiles();
    history_->replace_all(profiles::HistoryStore::load(dir_ / "history.json"));
    collections_ = profiles::collections_from_json(
        storage::load_json(dir_ / "favorite_collections.json", json{{"Geral", json::array()}}));
    apply_active_profile();
}

void ProfilesFeature::apply_active_profile() {
    if (runtime_validation()) return;
    auto& store = host_.channels.favorites();
    // The store's contents become the active slot's list (an empty slot clears it). flush() and
    // refresh_rows then make the view match.
    store.replace_all(profiles_.profiles[profiles_.active]);
    store.flush();
    host_.channels.refresh_rows();
}

// ---- history ----

profiles::EntryPtr ProfilesFeature::history_for_url(std::string_view url) const {
    return history_->entry(profiles_.active, url);
}

void ProfilesFeature::_record_start(const Channel& channel) {
    if (runtime_validation()) return;
    // Milliseconds become fractional seconds, e.g. 1,500 ms gives 1.5.
    history_->record_start(profiles_.active, channel, static_cast<double>(host_.clock.now().toMSecsSinceEpoch()) / 1000.0);
}

void ProfilesFeature::_record_progress(const Channel& channel, qint64 position_ms, qint64 length_ms) {
    if (runtime_validation()) return;
    history_->record_progress(profiles_.active, channel, position_ms, length_ms,
                              static_cast<double>(host_.clock.now().toMSecsSinceEpoch()) / 1000.0);
}

std::vector<profiles::EntryPtr> ProfilesFeature::recent_entries() {
    // The predicate keeps locked content out of the Home lists; continue and most-watched below do
    // the same.
    return profiles::recent_entries(history_->table(profiles_.active), [this](const Channel& c) { return is_content_hidden(c); });
}

std::vector<profiles::EntryPtr> ProfilesFeature::continue_entries() {
    return profiles::continue_entries(history_->table(profiles_.active), [this](const Channel& c) { return is_content_hidden(c); });
}

std::vector<profiles::EntryPtr> ProfilesFeature::most_watched_entries() {
    return profiles::most_watched_entries(history_->table(profiles_.active),
                                          [this](const Channel& c) { return is_content_hidden(c); });
}

std::vector<std::shared_ptr<const Channel>> ProfilesFeature::favorite_channels() const {
    std::vector<std::shared_ptr<const Channel>> out;
    // Returns empty when no list is loaded or no favourites exist. Otherwise each visible
    // favourite with a non-empty URL is copied into its own shared_ptr, in list order.
    const auto list = host_.channels.channels();
    if (!list) return out;
    auto& favs = host_.channels.favorites();
    if (favs.size() == 0) return out;
    for (const auto& c : *list)
        if (favs.contains(c.url()) && !c.url().empty() && !is_content_hidden(c)) {
            out.push_back(std::make_shared<const Channel>(c));
        }
    return out;
}

// ---- parental ----

bool ProfilesFeature::is_content_hidden(const Channel& channel) const {
    // Without an active lock nothing is hidden.
    if (!parental_.lock_active()) return false;
    // The cache applies only when it was built for the current parental generation and the channel
    // lies inside the cached vector's storage. The index is then the pointer difference: a channel
    // at first + 3 reads rows_hidden_[3].
    if (rows_list_ && rows_generation_ == parental_.generation() && !rows_list_->empty()) {
        const Channel* first = rows_list_->data();
        if (&channel >= first && &channel < first + rows_list_->size())
            return rows_hidden_[static_cast<std::size_t>(&channel - first)] != 0;
    }
    // Channels copied out of the list, or seen after a generation change, take the direct lookup.
    return parental_.is_listed(channel);
}

void ProfilesFeature::rebuild_hidden_rows() {
    // Cleared first so a stale cache can never answer. With no PIN it stays empty and every query
    // takes the lookup.
    rows_list_.reset();
    rows_hidden_.clear();
    const auto list = host_.channels.channels();
    if (!list || !parental_.has_pin()) return;
    rows_hidden_.resize(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) rows_hidden_[i] = parental_.is_listed((*list)[i]) ? 1 : 0;
    rows_list_ = list;
    // The generation is recorded so a later change to the parental sets disables this cache until
    // the next rebuild.
    rows_generation_ = parental_.generation();
}

bool ProfilesFeature::guard_content(const Channel& channel) {
    if (!is_content_hidden(channel)) return true;
    // The box opens once the refused play call has returned: no loop inside the play path.
    QTimer::singleShot(0, this, [this] {
        if (shut_down_) return;
        info(nullptr, QStringLiteral("Modo Criança"), QStringLiteral("Este conteúdo está oculto pelo Controle Parental."),
             true);
    });
    return false;
}

bool ProfilesFeature::unlock_parental(QWidget* over) {
    // With no PIN set, unlocking needs no prompt.
    if (!parental_.has_pin()) {
        parental_.unlocked = true;
        refresh_visibility();
        return true;
    }
    QWidget* parent = parent_for(over);
    const qint64 now = host_.clock.now().toMSecsSinceEpoch();
    // The lockout is checked before the box opens, so a waiting user is never asked for the PIN.
    if (const qint64 wait = attempts_.wait_seconds(now); wait > 0) {
        QMessageBox::warning(parent, QStringLiteral("PIN"),
                             QStringLiteral("Muitas tentativas incorretas. Tente novamente em %1 s.").arg(wait));
        return false;
    }
    PinDialog box(parent);
    host_.translator.translate_tree(&box);
    // exec() blocks in its own event loop until the box closes; cancelling counts as neither a
    // failure nor a success.
    if (box.exec() != QDialog::Accepted) return false;
    const std::string pin = u8(box.value());
    if (!verify_pin(pin, parental_.pin_hash)) {
        attempts_.failed(host_.clock.now().toMSecsSinceEpoch());
        QMessageBox::warning(parent, QStringLiteral("PIN"), QStringLiteral("PIN incorreto."));
        return false;
    }
    attempts_.succeeded();
    // The typed PIN is known only here, so a hash in a format that needs upgrading is rewritten
    // now with the current scheme.
    if (pin_needs_upgrade(parental_.pin_hash)) {
        parental_.pin_hash = hash_pin(pin);
        parental_.save();
    }
    parental_.unlocked = true;
    refresh_visibility();
    return true;
}

void ProfilesFeature::refresh_visibility() {
    try {
        // Order matters: the parental cache, then the row cache, then the playback check.
        // is_content_hidden must see the new sets before playback is judged.
        parental_.refresh_cache();
        rebuild_hidden_rows();
        // Content that just became hidden is stopped and forgotten as the current channel.
        if (const auto current = host_.playback.current_channel(); current && is_content_hidden(*current)) {
            host_.playback.stop();
            host_.playback.forget_current();
        }
        // The groups overview is re-triggered only while its action exists and is enabled.
        if (QAction* overview = host_.chrome.action(QStringLiteral("groups_overview")); overview && overview->isEnabled())
            overview->trigger();
        host_.channels.refresh_rows();
    } catch (...) {
        // Any failure is logged, and visibility_refreshed is still emitted after it.
        app_log::log_exception(app_log::Level::Error, "Falha na atualização do Modo Criança", std::current_exception());
    }
    emit visibility_refreshed();
}

bool ProfilesFeature::save_parental(QWidget* over) {
    // Under validation nothing is written and success is reported.
    if (runtime_validation()) return true;
    if (const auto error = parental_.save()) {
        // The error text is redacted before display. exec() blocks until the user dismisses the
        // box, which then deletes itself.
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Controle parental"),
                                    QStringLiteral("Não foi possível salvar o Controle Parental.\n\n") +
                                        QString::fromStdString(redact_text(*error)),
                                    QMessageBox::Ok, parent_for(over));
        box->setAttribute(Qt::WA_DeleteOnClose);
        last_box = box;
        box->exec();
        return false;
    }
    return true;
}

bool ProfilesFeature::set_pin(QWidget* over) {
    PinDialog box(parent_for(over), QStringLiteral("Novo PIN"), QStringLiteral("Digite o novo PIN:"));
    host_.translator.translate_tree(&box);
    // Cancel or an empty entry leaves the stored hash unchanged.
    if (box.exec() != QDialog::Accepted || box.value().isEmpty()) return false;
    parental_.pin_hash = hash_pin(u8(box.value()));
    parental_.unlocked = true;
    if (!save_parental(over)) return false;
    return true;
}

// ---- folders ----

void ProfilesFeature::save_collections() {
    if (runtime_validation()) return;
    try {
        storage::save_json(dir_ / "favorite_collections.json", profiles::collections_to_json(collections_));
    } catch (const std::exception& e) {
        app_log::warning(std::string("Nao foi possivel salvar favorite_collections.json: ") + e.what());
    }
}

// ---- dialogs ----

void ProfilesFeature::open_home() { show_dialog(new HomeDialog(*this, parent_for(nullptr))); }

void ProfilesFeature::open_search() { show_dialog(new GlobalSearchDialog(*this, parent_for(nullptr))); }

void ProfilesFeature::open_collections() { show_dialog(new CollectionsDialog(*this, parent_for(nullptr))); }

void ProfilesFeature::open_profiles() { show_dialog(new ProfilesDialog(*this, parent_for(nullptr))); }

void ProfilesFeature::open_parental() {
    QWidget* parent = parent_for(nullptr);
    // With the lock active, the editor opens only after a correct PIN. The same parent serves both
    // the PIN box and the dialog.
    if (parental_.lock_active() && !unlock_parental(parent)) return;
    show_dialog(new ParentalDialog(*this, parent));
}

void ProfilesFeature::open_current_details() {
    // The playing channel wins over the list selection.
    auto channel = host_.playback.current_channel();
    if (!channel) channel = host_.channels.selected_channel();
    if (!channel) {
        info(nullptr, QStringLiteral("Detalhes"), QStringLiteral("Selecione ou reproduza um conteúdo primeiro."));
        return;
    }
    open_details(channel);
}

void ProfilesFeature::open_details(const std::shared_ptr<const Channel>& channel, QWidget* over) {
    if (!channel) return;
    show_dialog(new MediaDetailsDialog(*this, channel, parent_for(over)));
}

void ProfilesFeature::load_image(const std::string& url, QLabel* target) {
    if (url.empty() || !target) return;
    // The label may be deleted before the fetch ends; the QPointer detects that. Using target as
    // the connection context also drops the connection along with it.
    QPointer<QLabel> label(target);
    auto* worker = suite::Worker::start(host_.jobs.pool(), [url, ca = tmdb_.ca_file]() -> QVariant {
        http::Request req;
        req.url = url;
        req.headers = {{"User-Agent", "Mozilla/5.0"}};
        req.connect_timeout = std::chrono::seconds(5);
        req.read_timeout = std::chrono::seconds(15);
        req.max_bytes = kImageMaxBytes;
        http::Client client(http::ClientOptions{"Mozilla/5.0", ca});
        const auto reply = client.fetch(req);
        QImage image;
        // A body that does not decode as an image returns an empty QVariant, which becomes a null
        // QImage, so nothing is shown.
        if (!image.loadFromData(QByteArray::fromStdString(reply.body))) return {};
        // Scaled to fit 180×240 keeping its proportions: a 600×900 picture becomes 160×240.
        return image.scaled(180, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    });
    connect(worker, &suite::Worker::result, target, [this, label](const QVariant& value) {
        const QImage image = value.value<QImage>();
        if (!label || image.isNull()) return;
        label->setPixmap(QPixmap::fromImage(image));
        emit image_loaded(label.data());
    });
}

std::string ProfilesFeature::tmdb_key() const {
    // The file is read on every call. A non-object document, a missing or non-string key, or an
    // unprotect failure gives an empty string.
    const json data = storage::load_json(dir_ / "suite_settings.json", json::object());
    if (!data.is_object()) return {};
    auto it = data.find("tmdb_api_key");
    if (it == data.end() || !it->is_string()) return {};
    try {
        return unprotect(it->get<std::string>());
    } catch (...) {
        return {};
    }
}

void ProfilesFeature::store_tmdb_key(const std::string& key) {
    const auto file = dir_ / "suite_settings.json";
    json data = storage::load_json(file, json::object());
    // Any other content is replaced by an empty object; otherwise the existing keys are kept.
    if (!data.is_object()) data = json::object();
    try {
        data["tmdb_api_key"] = protect(key);
        storage::save_json(file, data);
    } catch (const std::exception& e) {
        app_log::warning(redact_text(std::string("Nao foi possivel salvar a chave do TMDb: ") + e.what()));
    }
}

void ProfilesFeature::tmdb_lookup(const std::string& title, QObject* context,
                                  std::function<void(const profiles::TmdbResult&)> done,
                                  std::function<void(const QString&)> failed) {
    // Read on the calling thread and embedded in the request URL.
    const std::string key = tmdb_key();
    const std::string url = profiles::tmdb_search_url(tmdb_, key, title);
    // Shared so the worker thread can write it and the done callback can read it once the result
    // signal arrives.
    auto result = std::make_shared<profiles::TmdbResult>();
    auto* worker = suite::Worker::start(
        host_.jobs.pool(),
        [url, title, result, ca = tmdb_.ca_file]() -> QVariant {
            http::Request req;
            req.url = url;
            req.connect_timeout = std::chrono::seconds(12);
            req.read_timeout = std::chrono::seconds(12);
            req.total_timeout = std::chrono::seconds(12);
            // 4LL << 20 caps the reply at 4 MiB (4,194,304 bytes).
            req.max_bytes = 4LL << 20;
            http::Client client(http::ClientOptions{"ZELVO Stream Player", ca});
            const auto reply = client.fetch(req);
            *result = profiles::parse_tmdb_reply(reply.body, title);
            return true;
        },
        // Only the message: the request's address carries the key.
        [key](std::exception_ptr error) -> std::string {
            std::string text;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = e.what();
            } catch (...) {
                text = "erro desconhecido";
            }
            text = redact_text(text);
            // An empty key is skipped because find of an empty string matches at position 0
            // forever. Otherwise every occurrence of the key becomes "***".
            if (!key.empty())
                for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "***");
            return text;
        });
    // Connected with context as the receiver, so done and failed run in context's thread and never
    // after context is destroyed. The worker's true value is ignored.
    connect(worker, &suite::Worker::result, context, [result, done = std::move(done)] { done(*result); });
    connect(worker, &suite::Worker::error, context, [failed = std::move(failed)](const QString& text) { failed(text); });
}

}  // namespace zelvo
