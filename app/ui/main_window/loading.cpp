// The loading pipeline: start-up load of the active list, saved-list selector, background loads
// with job tokens, delivery to the interface, the temporary local list and the PiP-only list.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "core/app_log.h"
#include "core/playlist_loader.h"
#include "core/favorites_store.h"
#include "core/playlist_store.h"
#include "core/playlists.h"
#include "core/settings_store.h"
#include "core/redact.h"
#include "core/workers.h"
#include "ui/loading_overlay.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"

// Loads playlists off the GUI thread and hands the results to the main window. Each load
// increments a counter in job_tokens: main_list for saved and local lists, pip_list for the PiP
// list. Every result, error and progress callback compares its captured token against that
// counter, so only the newest request of each kind changes the window. load_saved_playlist reads
// the local snapshot first and falls back to _start_playlist_worker, and both paths end in
// _apply_loaded_playlist_result, which swaps in the channels, settings, labels and combo
// selection. Busy state, the status-bar indicator and the overlay go through _set_busy and
// _set_loading_percent, and failures are redacted, logged and shown while the window stays open.
// The metatype declaration lets LoadResultPtr travel inside the QVariant that the workers return.
Q_DECLARE_METATYPE(zelvo::playlist_loader::LoadResultPtr)

namespace zelvo {
namespace {

using playlist_loader::LoadResultPtr;
using Entry = playlists::PlaylistEntry;

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Picks the status text by result source, and any unrecognised source falls through to the
// local-copy wording. Example: 120 channels from kSourceUrl gives "120 canais atualizados e salvos
// localmente."
QString status_for(const std::string& source, std::size_t count) {
    const QString n = QString::number(count);
    if (source == playlist_loader::kSourceSnapshot) return n + QStringLiteral(" canais restaurados da snapshot local.");
    if (source == playlist_loader::kSourceParsedCache) return n + QStringLiteral(" canais carregados do cache local.");
    if (source == playlist_loader::kSourceUrl) return n + QStringLiteral(" canais atualizados e salvos localmente.");
    return n + QStringLiteral(" canais carregados da cópia local.");
}

bool is_file_url(const std::string& url) { return url.rfind("file://", 0) == 0; }

}  // namespace

void MainWindow::_migrate_legacy_playlist_if_needed() {
    // Runs on the files before the stores read them: the migration writes both itself.
    try {
        // A missing playlists file is read as an empty array. Any exception from reading or
        // migrating goes to swallowed, so startup continues.
        json saved = storage::load_json(storage::app_path(storage::PLAYLISTS_FILE), json::array());
        json map = settings_model::load();
        playlist_loader::migrate_legacy_playlist(saved, map);
    } catch (...) {
        swallowed("migracao da lista anterior");
    }
}

void MainWindow::refresh_saved_playlist_combo(const std::string& select_id) {
    if (!saved_playlist_combo) return;
    // The blocker stops the clear and refill from emitting currentIndexChanged, which would
    // otherwise reach saved_combo_changed and start a load.
    QSignalBlocker block(saved_playlist_combo);
    saved_playlist_combo->clear();
    // Index 0 is a placeholder with empty data, which saved_combo_changed ignores.
    saved_playlist_combo->addItem(QStringLiteral("Selecione uma lista..."), QString());
    for (const auto& entry : playlist_store_->entries())
        saved_playlist_combo->addItem(q(entry.display_name()), q(entry.id));
    std::string want = select_id.empty() ? settings_->active_playlist_id() : select_id;
    // An empty wanted id selects the placeholder. An id not found gives -1 from findData, and the
    // max below turns that into 0.
    const int row = want.empty() ? 0 : saved_playlist_combo->findData(q(want));
    saved_playlist_combo->setCurrentIndex(std::max(0, row));
}

void MainWindow::saved_combo_changed(int index) {
    if (!saved_playlist_combo || index < 0) return;
    const auto id = saved_playlist_combo->itemData(index).toString().toStdString();
    // Only a real saved list triggers a load. Passing false means a snapshot may be used.
    if (!id.empty()) load_saved_playlist(id, false);
}

void MainWindow::load_active_playlist_on_startup() {
    const auto id = settings_->active_playlist_id();
    // Only an id that the store still knows is loaded, with startup set to true so load warnings
    // are not shown in a dialog.
    if (!id.empty() && playlist_store_->find(id)) {
        load_saved_playlist(id, false, true);
        return;
    }
    // An active id that no saved list has (deleted elsewhere, a damaged file) must not leave the
    // overlay up: the window is usable and says why nothing loaded.
    _set_busy(false);
    _hide_loading_overlay(QString(), true);
    if (active_playlist_label) active_playlist_label->setText(_t(QStringLiteral("Lista ativa: nenhuma")));
    if (!id.empty()) {
        app_log::warning("Lista ativa sem cadastro: " + id);
        show_status(_t(QStringLiteral("A lista ativa não existe mais. Escolha uma lista em Configurações.")), 10000);
        // Emitted only when an id was stored. A first run with no active list just clears the
        // overlay and stays silent.
        emit playlist_failed(_t(QStringLiteral("A lista ativa não existe mais.")));
    }
}

void MainWindow::refresh_active_playlist() {
    const auto id = settings_->active_playlist_id();
    if (id.empty() || !playlist_store_->find(id)) {
        _message_box(QMessageBox::Information, _t(QStringLiteral("Nenhuma lista ativa")),
                     _t(QStringLiteral("Abra Configurações e cadastre ou selecione uma lista primeiro.")));
        return;
    }
    // Passing true skips the snapshot and asks the loader to fetch from the list's URL.
    load_saved_playlist(id, true);
}

void MainWindow::_track_worker(QObject* signal_object) {
    // A QPointer becomes null once its object is destroyed, so pruning first keeps the list to
    // live workers plus the new one.
    std::erase_if(active_workers, [](const QPointer<QObject>& p) { return p.isNull(); });
    active_workers.emplace_back(signal_object);
}

bool MainWindow::load_saved_playlist(const std::string& playlist_id, bool refresh_from_url, bool startup) {
    const Entry* found = playlist_store_->find(playlist_id);
    if (!found) return false;
    // The entry is copied so the deferred lambdas below capture it by value, instead of the
    // pointer into the store.
    const Entry entry = *found;
    // Example: choosing list A takes token 5, and choosing B before A finishes takes 6. A's
    // callbacks then see 5 != 6 and return without touching the window.
    const std::uint64_t token = ++job_tokens.main_list;
    loading_playlist_id_ = playlist_id;
    const auto name = !entry.name.empty() ? q(entry.name) : QStringLiteral("lista");
    const QString action = refresh_from_url ? QStringLiteral("Atualizando") : QStringLiteral("Carregando");
    _set_busy(true, QStringLiteral("%1 \"%2\"...").arg(action, name));
    _set_loading_percent(8, QStringLiteral("Abrindo cache local..."));
    // A snapshot is used only for a plain load, never for a refresh, and only when its file
    // exists.
    const bool has_snapshot = !refresh_from_url && std::filesystem::exists(storage::playlist_snapshot_path(playlist_id));
    if (!has_snapshot) {
        _start_playlist_worker(playlist_id, entry, refresh_from_url, startup, token);
        return true;
    }
    // The next turn lets the overlay paint first; the read itself runs on the pool.
    QTimer::singleShot(0, this, [=, this] {
        if (token != job_tokens.main_list || _closing) return;
        _set_loading_percent(28, QStringLiteral("Lendo snapshot local..."));
        auto* task = new FunctionWorker([playlist_id] {
            return QVariant::fromValue(playlist_loader::load_snapshot(playlist_id));
        });
        _track_worker(task->signal_object());
        connect(task->signal_object(), &WorkerSignals::result, this, [=, this](const QVariant& v) {
            if (token != job_tokens.main_list || _closing) return;
            auto result = v.value<LoadResultPtr>();
            // A null snapshot result falls back to a full load with the same token, so the
            // fallback still counts as current.
            if (!result) {
                _start_playlist_worker(playlist_id, entry, false, startup, token);
                return;
            }
            _set_loading_percent(60, QStringLiteral("Snapshot carregada..."));
            _apply_loaded_playlist_result(result, playlist_id, entry, startup);
        });
        // A failed snapshot read also falls back to a full load instead of reporting an error.
        connect(task->signal_object(), &WorkerSignals::error, this, [=, this](const QString&) {
            if (token == job_tokens.main_list && !_closing) _start_playlist_worker(playlist_id, entry, false, startup, token);
        });
        task->start(thread_pool);
    });
    return true;
}

void MainWindow::_start_playlist_worker(const std::string& playlist_id, const Entry& entry, bool refresh_from_url,
                                        bool startup, std::uint64_t token) {
    // This is reached from deferred callbacks, so it checks again that no newer load has started.
    if (token != job_tokens.main_list) return;
    _set_loading_percent(20, QStringLiteral("Processando lista..."));
    auto plain = entry;
    // The loader receives a copy whose id is the requested playlist_id.
    plain.id = playlist_id;
    auto* task = new FunctionWorker([plain, refresh_from_url] {
        return QVariant::fromValue(playlist_loader::load_playlist(plain, refresh_from_url));
    });
    _track_worker(task->signal_object());
    connect(task->signal_object(), &WorkerSignals::result, this, [=, this](const QVariant& v) {
        if (token != job_tokens.main_list || _closing) return;
        _set_loading_percent(65, QStringLiteral("Lista processada..."));
        _apply_loaded_playlist_result(v.value<LoadResultPtr>(), playlist_id, entry, startup);
    });
    connect(task->signal_object(), &WorkerSignals::error, this, [=, this](const QString& error) {
        if (token != job_tokens.main_list || _closing) return;
        _playlist_task_failed(error, startup);
    });
    task->start(thread_pool);
}

void MainWindow::_playlist_task_failed(const QString& error, bool startup) {
    // Clears loading_playlist_id_ so no load is recorded as in progress after a failure.
    loading_playlist_id_.clear();
    // The text is redacted before it goes to the log, the signal and the dialog.
    const QString text = q(redact_text(error.toStdString()));
    _write_runtime_error(QStringLiteral("carregamento da playlist"),
                         std::make_exception_ptr(std::runtime_error(text.toStdString())));
    _set_busy(false);
    _hide_loading_overlay(QString(), true);
    emit playlist_failed(text);
    // At startup the failure is also written to the status bar, and the dialog says the app stays
    // open.
    if (startup) {
        show_status(QStringLiteral("Não foi possível carregar a lista ativa: ") + text);
        _message_box(QMessageBox::Critical, QStringLiteral("Erro ao carregar lista"),
                     QStringLiteral("A lista não pôde ser carregada, mas o aplicativo continuará aberto.\n\nDetalhe: ") + text);
    } else {
        _message_box(QMessageBox::Critical, QStringLiteral("Erro ao carregar lista"), text);
    }
}

bool MainWindow::_apply_loaded_playlist_result(const LoadResultPtr& result, const std::string& playlist_id,
                                               const Entry& entry, bool startup) {
    try {
        // Invalid results are thrown inside the try, so every failure shares the single catch
        // below.
        if (!result) throw std::runtime_error("Resultado inválido ao carregar a playlist.");
        if (!result->channels) throw std::runtime_error("A lista de canais carregada é inválida.");
        loading_playlist_id_.clear();
        _set_loading_percent(75, QStringLiteral("Restaurando canais..."));
        channels = result->channels;
        // Group counts are rebuilt from the channels when the result has none but the list is not
        // empty; for example, 500 channels with empty counts get counts from build_group_counts.
        // An empty list keeps the empty counts.
        group_counts = result->group_counts.empty() && !channels->empty() ? build_group_counts(*channels)
                                                                          : result->group_counts;
        // Both indexes are cleared so that nothing still points into the previous list.
        group_index.clear();
        channel_by_url.clear();
        active_group = QStringLiteral("Todos os grupos");
        const auto& plain = entry;
        _list_is_local_file = is_file_url(plain.url);
        _set_loading_percent(90, QStringLiteral("Preparando grupos..."));
        show_groups_view();
        _apply_favorites_button_caption(favorites_store_->size());
        // The delivered list becomes the active list in the settings, together with its name.
        settings_->set_active_playlist(playlist_id, plain.name);
        if (active_playlist_label)
            active_playlist_label->setText(_t(QStringLiteral("Lista ativa: ") + q(plain.display_name())));
        refresh_saved_playlist_combo(playlist_id);
        const QString status_text = status_for(result->source, channels->size());
        _set_loading_percent(100, QStringLiteral("Lista pronta"));
        show_status(status_text, 6000);
        _set_busy(false);
        emit playlist_delivered(q(playlist_id));
        emit host_->events().list_delivered(q(playlist_id));
        // A loader warning, such as falling back to a saved copy, is shown only outside startup.
        if (!result->warning.empty() && !startup)
            _message_box(QMessageBox::Warning, QStringLiteral("Usando cópia salva"), q(result->warning));
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        _write_runtime_error(QStringLiteral("finalização da playlist"), error);
        _set_busy(false);
        _hide_loading_overlay(QString(), true);
        show_status(QStringLiteral("Erro ao finalizar a lista. O aplicativo continua aberto."));
        QString detail;
        // Rethrowing extracts a message: what() for a std::exception, otherwise a fixed "erro
        // desconhecido".
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            detail = QString::fromUtf8(e.what());
        } catch (...) {
            detail = QStringLiteral("erro desconhecido");
        }
        _message_box(QMessageBox::Critical, QStringLiteral("Erro ao finalizar a lista"),
                     QStringLiteral("Ocorreu um erro ao preparar a lista, mas o aplicativo foi mantido aberto.\n\n"
                                    "Foi criado o diagnóstico:\n%1\n\nDetalhe: %2")
                         .arg(q(storage::app_path("runtime_error.log").string()), detail));
        return false;
    }
}

void MainWindow::open_local_playlist(const QString& path) {
    // Uses the same main_list token as saved lists, so a local file and a saved list replace each
    // other's pending loads.
    const std::uint64_t token = ++job_tokens.main_list;
    const QString file_name = QFileInfo(path).fileName();
    _set_busy(true, QStringLiteral("Abrindo %1...").arg(file_name));
    const std::filesystem::path p = path.toStdString();
    auto* task = new FunctionWorker([p] { return QVariant::fromValue(playlist_loader::load_local_file(p)); });
    _track_worker(task->signal_object());
    connect(task->signal_object(), &WorkerSignals::result, this, [=, this](const QVariant& v) {
        if (token != job_tokens.main_list || _closing) return;
        _set_busy(false);
        const auto result = v.value<LoadResultPtr>();
        // A null result only ends the busy state. The current list stays and no message appears.
        if (!result || !result->channels) return;
        channels = result->channels;
        group_counts = result->group_counts;
        group_index.clear();
        channel_by_url.clear();
        for (std::size_t i = 0; i < channels->size(); ++i) {
            const auto url = (*channels)[i].url();
            // Example: if channels 2 and 7 share a URL, the loop writes 2 and then 7, so the map
            // keeps 7.
            if (!url.empty()) channel_by_url[std::string(url)] = i;  // the later record wins
        }
        active_group = QStringLiteral("Todos os grupos");
        _list_is_local_file = true;
        show_groups_view();
        _update_favorites_count_only();
        last_opened_local_file = path;
        // The active list in the settings and the combo are left unchanged. Only the label marks
        // the list as a temporary file.
        if (active_playlist_label) active_playlist_label->setText(_t(QStringLiteral("Arquivo temporário: ") + file_name));
        show_status(QStringLiteral("%1 canais carregados do arquivo local.").arg(channels->size()), 6000);
        // An empty id tells listeners the list did not come from a saved entry.
        emit playlist_delivered(QString());
        emit host_->events().list_delivered(QString());
    });
    connect(task->signal_object(), &WorkerSignals::error, this, [=, this](const QString& error) {
        if (token != job_tokens.main_list || _closing) return;
        _set_busy(false);
        emit playlist_failed(error);
        _message_box(QMessageBox::Critical, QStringLiteral("Erro ao abrir arquivo"), error);
    });
    task->start(thread_pool);
}

// ---- busy state and overlay ----

void MainWindow::_setup_busy_indicator() {
    busy_indicator = new QProgressBar;
    // A 0..0 range makes QProgressBar show an indeterminate busy animation.
    busy_indicator->setRange(0, 0);
    busy_indicator->setTextVisible(false);
    busy_indicator->setFixedSize(120, 14);
    busy_indicator->hide();
    statusBar()->addPermanentWidget(busy_indicator);
    // The overlay is a child of the central widget, so _build_ui must already have run.
    loading_overlay = new LoadingOverlay(centralWidget());
    if (saved_playlist_combo)
        connect(saved_playlist_combo, &QComboBox::currentIndexChanged, this, &MainWindow::saved_combo_changed);
}

void MainWindow::_resize_loading_overlay() {
    // Stretches the overlay over the whole central widget. It is called each time the overlay is
    // shown.
    if (loading_overlay && centralWidget()) loading_overlay->setGeometry(centralWidget()->rect());
}

void MainWindow::_set_busy(bool busy, const QString& message) {
    if (busy_indicator) busy_indicator->setVisible(busy);
    if (!message.isEmpty()) statusBar()->showMessage(_t(message));
    // Disabling the combo while busy stops the user from picking another list in the middle of a
    // load.
    if (saved_playlist_combo) saved_playlist_combo->setEnabled(!busy);
    if (busy)
        _show_loading_overlay(message.isEmpty() ? QStringLiteral("Carregando lista...") : message);
    else
        _hide_loading_overlay(message.isEmpty() ? QStringLiteral("Lista pronta") : message);
}

void MainWindow::_show_loading_overlay(const QString& message) {
    if (!loading_overlay) return;
    _resize_loading_overlay();
    loading_overlay->show_loading(_t(message));
}

void MainWindow::_hide_loading_overlay(const QString& message, bool immediately) {
    if (loading_overlay) loading_overlay->hide_loading(_t(message), immediately);
}

void MainWindow::_set_loading_percent(int value, const QString& message) {
    if (loading_overlay) loading_overlay->set_percent(value, _t(message));
}

void MainWindow::_message_box(int icon, const QString& title, const QString& text) {
    // The icon arrives as an int and is cast back to QMessageBox::Icon. exec blocks until the box
    // is closed.
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, this);
    _translate_widget_tree(&box);
    box.exec();
}

// ---- the PiP-only list ----

bool MainWindow::pip_dedicated_enabled() const {
    const auto s = playlists::read_playlist_settings(settings_->map());
    // The dedicated PiP list counts as enabled only when its flag is set and its URL is not blank
    // after trimming.
    return s.pip_use_dedicated && !QString::fromStdString(s.pip_playlist_url).trimmed().isEmpty();
}

void MainWindow::clear_pip_playlist_cache() { playlist_loader::clear_pip_playlist_cache(); }

void MainWindow::_load_pip_playlist_async() {
    const auto s = playlists::read_playlist_settings(settings_->map());
    const QString url = QString::fromStdString(s.pip_playlist_url).trimmed();
    // A blank URL drops any earlier PiP list and returns without touching the busy state.
    if (url.isEmpty()) {
        pip_channels.reset();
        pip_group_counts.clear();
        return;
    }
    const std::string name = s.pip_playlist_name.empty() ? std::string(playlists::kDefaultPipName) : s.pip_playlist_name;
    // Uses the fixed PIP_CACHE_ID as the entry id, with the default name when none is set.
    const playlists::PlaylistEntry entry{storage::PIP_CACHE_ID, name, url.toStdString()};
    const std::uint64_t token = ++job_tokens.pip_list;
    _set_busy(true, QStringLiteral("Carregando lista PiP \"%1\"...").arg(q(name)));
    _set_loading_percent(5, QStringLiteral("Preparando lista exclusiva do PiP..."));
    auto* task = new ProgressWorker([entry](const ProgressWorker::Report& report) {
        // Adapts the loader's std::string progress callback to the worker's QString report.
        auto forward = [&](double v, const std::string& text) { report(v, QString::fromStdString(text)); };
        return QVariant::fromValue(playlist_loader::load_pip_playlist(entry, forward));
    });
    _track_worker(task->signal_object());
    auto* sig = task->signal_object();
    connect(sig, &ProgressWorkerSignals::progress, this, [=, this](int value, const QString& message) {
        if (token != job_tokens.pip_list || _closing || !loading_overlay) return;
        // raise_target receives the value before set_percent does, and stale or closing tasks are
        // ignored.
        loading_overlay->raise_target(value);
        _set_loading_percent(value, message);
    });
    connect(sig, &ProgressWorkerSignals::result, this, [=, this](const QVariant& v) {
        if (token != job_tokens.pip_list || _closing) return;
        try {
            const auto result = v.value<LoadResultPtr>();
            if (!result) throw std::runtime_error("Resultado inválido da lista exclusiva do PiP.");
            if (!result->channels) throw std::runtime_error("A lista exclusiva do PiP é inválida.");
            _set_loading_percent(97, QStringLiteral("Entregando canais ao seletor PiP..."));
            pip_channels = result->channels;
            pip_group_counts = result->group_counts;
            _set_loading_percent(100, QStringLiteral("Lista PiP pronta"));
            show_status(QStringLiteral("Lista PiP pronta: %1 canais • %2").arg(pip_channels->size()).arg(q(entry.name)),
                        6000);
            // Undoes what _set_busy(true) did, one part at a time, and closes the overlay with the
            // ready text.
            if (busy_indicator) busy_indicator->hide();
            if (saved_playlist_combo) saved_playlist_combo->setEnabled(true);
            _hide_loading_overlay(QStringLiteral("Lista PiP pronta"));
            emit pip_playlist_delivered(static_cast<int>(pip_channels->size()));
            emit host_->events().pip_list_delivered(static_cast<int>(pip_channels->size()));
        } catch (const std::exception& e) {
            _pip_task_failed(QString::fromUtf8(e.what()));
        }
    });
    connect(sig, &ProgressWorkerSignals::error, this, [=, this](const QString& error) {
        if (token == job_tokens.pip_list && !_closing) _pip_task_failed(error);
    });
    task->start(thread_pool);
}

void MainWindow::_pip_task_failed(const QString& error) {
    const QString text = q(redact_text(error.toStdString()));
    _write_runtime_error(QStringLiteral("carregamento da lista exclusiva do PiP"),
                         std::make_exception_ptr(std::runtime_error(text.toStdString())));
    _set_busy(false);
    _hide_loading_overlay(QString(), true);
    show_status(QStringLiteral("Falha ao carregar a lista exclusiva do PiP."));
    emit playlist_failed(text);
    // Both the general failure signal and the host's PiP-specific event fire, and a warning box
    // follows.
    emit host_->events().pip_list_failed(text);
    _message_box(QMessageBox::Warning, QStringLiteral("Lista exclusiva do PiP"),
                 QStringLiteral("Não foi possível carregar a lista exclusiva do PiP.\n\n%1\n\nO aplicativo continuará aberto.")
                     .arg(text));
}

}  // namespace zelvo
