/*
 * Opens the film or series catalogue from the "movies" and "series" actions. open takes a snapshot
 * of the channel list and the row-filter verdicts on the window thread, then hands classification
 * to a pool worker under a fresh job token. deliver gets the result back on the window thread and
 * uses it only if that token is still current. It then runs the modal MediaCatalogDialog, keeps
 * the last play request the dialog emits, and plays it after the dialog is gone. pending_ holds
 * the outstanding token and drives the busy cursor; a new list, shutdown or a newer token makes an
 * in-flight result stale.
 */
#include "features/catalog/catalog_feature.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

#include "core/app_log.h"
#include "core/storage.h"
#include "core/workers.h"
#include "features/catalog/media_catalog_dialog.h"
#include "ui/error_text.h"

// Registers the prepared catalogue pointer so it can travel inside the QVariant that the worker's
// result signal carries, and come back out through value<>() in the result handler.
Q_DECLARE_METATYPE(std::shared_ptr<const zelvo::catalog::Catalog>)

namespace zelvo {
namespace {

// Every next_token on this kind invalidates the tokens drawn before it, which is how a new list or
// shutdown cancels a preparation already running on the pool.
const QString kJobKind = QStringLiteral("catalogo");
const QString kBoxTitle = QStringLiteral("ZELVO Stream Player");
const QString kStep = QStringLiteral("abertura do catalogo filmes/series");

}  // namespace

CatalogFeature::CatalogFeature(host::Host& host) : Feature(QStringLiteral("catalogo de filmes e series")), host_(host) {}

// Pops the override cursor if this feature still holds one, so a destroyed feature never leaves
// the busy cursor on screen.
CatalogFeature::~CatalogFeature() { set_busy(false); }

void CatalogFeature::start() {
    host_.chrome.bind_action(QStringLiteral("movies"), [this] { open(catalog::Mode::Movies); });
    host_.chrome.bind_action(QStringLiteral("series"), [this] { open(catalog::Mode::Series); });
    // A new list makes a catalogue in preparation stale.
    QObject::connect(&host_.events, &host::HostEvents::list_delivered, &context_, [this] {
        // With nothing pending there is nothing to cancel. Otherwise a fresh token makes
        // is_current fail in deliver, so the catalogue built from the old list is dropped.
        if (!pending_) return;
        host_.jobs.next_token(kJobKind);
        pending_ = 0;
        set_busy(false);
    });
}

void CatalogFeature::shutdown() {
    // Shutdown order: stop reacting to new lists, disable both actions so nothing new can start,
    // invalidate any running job, then reject an open window so its exec in deliver returns.
    QObject::disconnect(&host_.events, nullptr, &context_, nullptr);
    for (const char* id : {"movies", "series"})
        if (auto* action = host_.chrome.action(QString::fromLatin1(id))) action->setEnabled(false);
    host_.jobs.next_token(kJobKind);
    pending_ = 0;
    set_busy(false);
    if (window_) window_->reject();
}

void CatalogFeature::set_busy(bool on) {
    // cursor_set_ records whether this feature pushed an override cursor, so repeated calls stay
    // paired: one push, one pop. It does nothing when no QApplication exists.
    if (on == cursor_set_ || !qApp) return;
    cursor_set_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CatalogFeature::report_error(const QString& detail) {
    const bool en = host_.translator.language() == QLatin1String("en");
    QMessageBox::critical(
        host_.chrome.dialog_parent(), kBoxTitle,
        en ? QStringLiteral("The catalog could not be opened.\n\nDetail: %1\n\nThe error was saved to runtime_error.log.").arg(detail)
           : QStringLiteral("Não foi possível abrir o catálogo.\n\nDetalhe: %1\n\nO erro foi registrado em runtime_error.log.")
                 .arg(detail));
}

void CatalogFeature::open(catalog::Mode mode) {
    // Only one catalogue at a time: a preparation in flight, an open window or an application that
    // is closing all make the click a no-op.
    if (pending_ || window_ || host_.jobs.closing()) return;  // one catalogue at a time
    const bool en = host_.translator.language() == QLatin1String("en");
    const auto list = host_.channels.channels();
    if (!list || list->empty()) {
        QMessageBox::information(host_.chrome.dialog_parent(), kBoxTitle,
                                 en ? QStringLiteral("Load a playlist first to browse Movies and Series.")
                                    : QStringLiteral("Carregue uma lista primeiro para visualizar Filmes e Séries."));
        return;
    }
    try {
        // The row filters belong to the window thread: ask them here, classify on the pool.
        std::shared_ptr<std::vector<char>> hidden;
        // hidden has one byte per channel, 1 when the row filters drop it. For three channels
        // where only the second is filtered out, it is {0,1,0}. It stays null when no filters
        // exist, and prepare then receives nullptr.
        if (host_.channels.has_row_filters()) {
            hidden = std::make_shared<std::vector<char>>(list->size(), 0);
            for (std::size_t i = 0; i < list->size(); ++i) (*hidden)[i] = host_.channels.keeps((*list)[i]) ? 0 : 1;
        }
        // The token is drawn before the worker starts and captured by both handlers, so deliver
        // can tell a stale answer from the current one.
        const auto token = host_.jobs.next_token(kJobKind);
        pending_ = token;
        set_busy(true);
        // list and hidden are captured as shared pointers, so they outlive this call while the
        // worker builds the catalogue off the window thread.
        auto* task = new FunctionWorker([list, mode, hidden] {
            auto prepared = std::make_shared<const catalog::Catalog>(catalog::prepare(list, mode, hidden.get()));
            return QVariant::fromValue(prepared);
        });
        // Both connections use context_ as their context, so the shutdown disconnect also drops
        // results still in flight. Success and failure both end in deliver.
        QObject::connect(task->signal_object(), &WorkerSignals::result, &context_, [this, mode, token](const QVariant& v) {
            deliver(mode, token, v.value<std::shared_ptr<const catalog::Catalog>>(), {});
        });
        QObject::connect(task->signal_object(), &WorkerSignals::error, &context_,
                         [this, mode, token](const QString& message) { deliver(mode, token, nullptr, message); });
        task->start(host_.jobs.pool());
    } catch (...) {
        // This handler only covers failures before the worker starts: the busy state is undone,
        // the error is logged to runtime_error.log and then shown.
        pending_ = 0;
        set_busy(false);
        const auto error = std::current_exception();
        write_runtime_error(kStep.toStdString(), error);
        report_error(QString::fromStdString(describe_exception(error)));
    }
}

void CatalogFeature::deliver(catalog::Mode mode, std::uint64_t token, std::shared_ptr<const catalog::Catalog> prepared,
                             const QString& error) {
    // A result counts only when it carries the same token this feature still waits for, the job
    // registry still treats it as current, and the application is not closing.
    if (token != pending_ || !host_.jobs.is_current(kJobKind, token) || host_.jobs.closing()) return;
    pending_ = 0;
    set_busy(false);
    const bool en = host_.translator.language() == QLatin1String("en");
    try {
        // A worker error and a missing catalogue both go into the catch below, so they are logged
        // and reported the same way.
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
        if (!prepared) throw std::runtime_error("catalogo nao preparado");
        // An empty classification shows an explanation and opens no window.
        if (prepared->items.empty()) {
            const bool movies = mode == catalog::Mode::Movies;
            const QString kind = en ? (movies ? QStringLiteral("movies") : QStringLiteral("series"))
                                    : (movies ? QStringLiteral("filmes") : QStringLiteral("séries"));
            QMessageBox::information(
                host_.chrome.dialog_parent(), kBoxTitle,
                en ? QStringLiteral("No %1 content was identified in this playlist.\n\n"
                                    "The playlist is loaded, but its groups/URLs do not contain recognizable VOD markers.")
                         .arg(kind)
                   : QStringLiteral("Nenhum conteúdo de %1 foi identificado nesta lista.\n\n"
                                    "A lista está carregada, mas os grupos/URLs não possuem marcadores reconhecíveis de VOD.")
                         .arg(kind));
            return;
        }
        auto* dialog = new MediaCatalogDialog(prepared, host_.translator, host_.channels.logo_origin(), host_.jobs.pool(),
                                              host_.chrome.dialog_parent());
        window_ = dialog;
        std::shared_ptr<const Channel> to_play;
        // to_play is captured by reference. The connection belongs to the dialog, and the dialog
        // is deleted before to_play goes out of scope. Each emission overwrites it, so the last
        // request wins.
        QObject::connect(dialog, &MediaCatalogDialog::play_requested, dialog,
                         [&to_play](const MediaCatalogDialog::PlayRequest& request) {
                             // A film request has no episode_index and its record is played as it
                             // is.
                             if (!request.episode_index) {
                                 to_play = request.record;
                                 return;
                             }
                             // The series travels with the episode for whoever plays the next one.
                             auto json = nlohmann::ordered_json::array();
                             for (const auto& e : request.episodes) json.push_back(e.to_json());
                             Channel episode = *request.record;
                             episode.set_extra(kEpisodeQueueKey,
                                               {{"index", *request.episode_index}, {"episodes", std::move(json)}});
                             to_play = std::make_shared<const Channel>(std::move(episode));
                         });
        // exec blocks until the dialog accepts a play request, is closed, or is rejected by
        // shutdown.
        dialog->exec();
        // Deleting through the QPointer does nothing when the window is already gone.
        delete window_.data();
        // Playback starts only after the window is deleted, and never while the application is
        // closing.
        if (to_play && !host_.jobs.closing()) host_.playback.play(to_play, host::PlayOrigin::Catalog);
    } catch (...) {
        // Any exception from building or running the window still removes the window before the
        // error is logged and shown.
        if (window_) delete window_.data();
        const auto e = std::current_exception();
        write_runtime_error(kStep.toStdString(), e);
        report_error(QString::fromStdString(describe_exception(e)));
    }
}

}  // namespace zelvo
