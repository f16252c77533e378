/*
 * Records a channel stream into a file through media::Recorder, and binds catch-up and folder
 * picking as chrome actions. start_recording checks the state and picks the source: the current
 * channel with questions, or a given channel silently. It then creates the folder, chooses a
 * unique file path, starts the recorder, and arms a one-shot stop timer and a one-second status
 * timer. Every stop path (user, timer, source end, stall found in tick, shutdown) goes through
 * stop_recording. stop_recording tears everything down, judges the result and emits
 * recording_changed and recording_finished before any message. path_, channel_ and rec_auto_ hold
 * the current recording's state between these calls.
 */
#include "features/recordings/recordings_feature.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <climits>
#include <system_error>

#include "core/app_log.h"
#include "core/r32_core.h"
#include "core/r32_settings.h"
#include "core/recording/schedule.h"
#include "core/redact.h"
#include "features/features_r32/r32_manager.h"
#include "features/recordings/catchup_dialog.h"
#include "media/recorder.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Stylesheet for the REC button while idle. set_button_look swaps it with kRecordingStyle.
const char* kIdleStyle =
    "QPushButton { background: #2A0D14; color: white; border: 1px solid #E0455A; border-radius: 15px;"
    " padding: 6px 12px; font-size: 10px; font-weight: 900; }"
    " QPushButton:hover { border: 1px solid #FFD0D0; }";
const char* kRecordingStyle =
    "QPushButton { background: #B3122B; color: white; border: 1px solid #FF6B7D; border-radius: 15px;"
    " padding: 6px 12px; font-size: 10px; font-weight: 900; }"
    " QPushButton:hover { border: 1px solid #FFD0D0; }";

// Returns the file size, or 0 when it cannot be read, for example before the file exists. Callers
// therefore treat a missing file as empty.
std::uint64_t size_of(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Converts a filesystem path to QString through its narrow string form.
QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

RecordingsFeature::RecordingsFeature(host::Host& host, r32::R32Manager& r32, host::Guide* guide)
    : Feature(QStringLiteral("Gravações")),
      host_(host),
      r32_(r32),
      guide_(guide),
      recorder_(std::make_unique<media::Recorder>()) {
    // The default folder opener. It is a public member so it can be replaced, and
    // show_finished_box checks that it is set before calling it.
    open_folder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    // Single-shot, so the duration timer fires once and ends the recording with StopReason::Timer.
    stop_timer_.setSingleShot(true);
    connect(&stop_timer_, &QTimer::timeout, this, [this] { stop_recording(StopReason::Timer); });
    // Ticks every second to refresh the status line and to watch whether the file keeps growing.
    status_timer_.setInterval(1000);
    connect(&status_timer_, &QTimer::timeout, this, [this] { tick(); });
    // When the recorder reports that its source finished, the recording stops with SourceEnded.
    // That counts as a failure unless the channel looks like a film.
    connect(recorder_.get(), &media::Recorder::source_finished, this, [this](const QString& state) {
        app_log::warning("Gravacao terminou com estado " + state.toStdString());
        stop_recording(StopReason::SourceEnded);
    });
}

RecordingsFeature::~RecordingsFeature() = default;

void RecordingsFeature::start() {
    auto& chrome = host_.chrome;
    chrome.bind_action(QStringLiteral("record"), [this] { toggle_recording(); });
    chrome.bind_action(QStringLiteral("catchup"), [this] { open_catchup(); });
    chrome.bind_action(QStringLiteral("record_folder"), [this] { pick_record_dir(); });
    // The button is found by object name under the dialog parent. QPointer clears it if the widget
    // is destroyed, and set_button_look tolerates a null button.
    if (QWidget* window = chrome.dialog_parent()) button_ = window->findChild<QPushButton*>(QStringLiteral("btn_rec"));
    set_button_look(false);
}

// A shutdown stop still emits both signals but shows no box or tray message.
void RecordingsFeature::shutdown() { stop_recording(StopReason::Shutdown); }

bool RecordingsFeature::recording() const { return recorder_->active(); }

fs::path RecordingsFeature::record_dir() const {
    const std::string stored = r32_.settings().record_dir();
    // An empty stored setting falls back to default_record_dir.
    return stored.empty() ? recording::default_record_dir() : fs::path(stored);
}

void RecordingsFeature::toggle_recording() {
    if (recording())
        stop_recording(StopReason::User);
    else
        start_recording();
}

bool RecordingsFeature::start_recording(const std::optional<Channel>& channel, int minutes, const QString& title) {
    // No channel means the user started it, so questions and message boxes appear. A given channel
    // means a silent scheduled start, whose failures are only logged and returned.
    const bool interactive = !channel;
    QWidget* parent = host_.chrome.dialog_parent();
    if (recording()) {
        if (interactive)
            QMessageBox::information(parent, QStringLiteral("Gravação"), QStringLiteral("Já existe uma gravação em andamento."));
        return false;
    }
    Channel source;
    if (interactive) {
        const auto current = host_.playback.current_channel();
        if (!current || current->url().empty()) {
            QMessageBox::information(parent, QStringLiteral("Gravação"), QStringLiteral("Reproduza um canal antes de gravar."));
            return false;
        }
        source = *current;
        const QString name = source.name().empty() ? QStringLiteral("canal") : QString::fromUtf8(source.name());
        bool ok = false;
        // Asks for 0 to 600 minutes in steps of 5, defaulting to 0, which arms no stop timer.
        // Cancelling returns false.
        minutes = QInputDialog::getInt(parent, QStringLiteral("Gravar canal"),
                                       QStringLiteral("Gravar \"%1\".\n\nDuração em minutos (0 = até você parar):\n\n"
                                                      "Obs.: a gravação usa uma conexão extra com o provedor.")
                                           .arg(name),
                                       0, 0, 600, 5, &ok);
        if (!ok) return false;
        // The question ran an event loop: another start may have won meanwhile.
        if (recording()) return false;
    } else {
        source = *channel;
        if (source.url().empty()) return false;
    }

    const fs::path dir = record_dir();
    std::error_code ec;
    // An existing folder is not an error for create_directories. The is_directory check catches a
    // path that exists but is a file.
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        const std::string why = ec ? ec.message() : std::string("não é uma pasta");
        app_log::error("Pasta de gravacao invalida: " + dir.string());
        if (interactive)
            QMessageBox::warning(parent, QStringLiteral("Gravação"),
                                 QStringLiteral("Não foi possível criar a pasta:\n%1\n\n%2")
                                     .arg(qpath(dir), QString::fromStdString(why)));
        return false;
    }
    // Only scheduled starts pass the title into the name, which is stamped with the local time.
    // unique_path then picks the final path inside dir.
    const QString file_name = recording::recording_file_name(
        QString::fromUtf8(source.name()), interactive ? std::nullopt : std::optional<QString>(title),
        host_.clock.now().toLocalTime());
    const fs::path path = recording::unique_path(dir, file_name);
    // If start throws, the recorder is stopped to clear any partial start. The error text goes
    // through redact_text before it is logged or shown.
    try {
        recorder_->start(std::string(source.url()), path);
    } catch (const std::exception& e) {
        app_log::error("Falha ao iniciar gravacao: " + redact_text(e.what()));
        recorder_->stop();
        if (interactive)
            QMessageBox::warning(parent, QStringLiteral("Gravação"),
                                 QStringLiteral("Não foi possível iniciar a gravação.\n\n%1")
                                     .arg(QString::fromStdString(redact_text(e.what()))));
        return false;
    }
    // State is set only after the recorder started, so a failed start leaves the previous values
    // and recording() stays false.
    path_ = path;
    channel_ = source;
    rec_auto_ = !interactive;
    last_size_ = 0;
    elapsed_.start();
    since_growth_.start();
    // The duration in ms is clamped to INT_MAX for QTimer. For example, 600 min × 60000 = 36000000
    // ms, which fits.
    if (minutes > 0) stop_timer_.start(static_cast<int>(std::min<qint64>(minutes * minute_ms_, INT_MAX)));
    status_timer_.start();
    set_button_look(true);
    app_log::info("Gravacao iniciada: " + redact_url(source.url()) + " -> " + path.string() + " (" +
                  (minutes > 0 ? std::to_string(minutes) : std::string("livre")) + " min)");
    r32_.osd(QStringLiteral("● Gravando %1 → %2").arg(QString::fromUtf8(source.name()), qpath(path.filename())), 4000);
    emit recording_changed(true);
    return true;
}

bool RecordingsFeature::is_film(const Channel& channel) const {
    const QString url = QString::fromUtf8(channel.url()).toLower();
    const QString path = QUrl(url).path();
    if (path.contains(QStringLiteral("/movie/")) || path.contains(QStringLiteral("/series/"))) return true;
    for (const char* ext : {".mp4", ".mkv", ".avi", ".mov", ".m4v"})
        if (path.endsWith(QLatin1String(ext))) return true;
    return false;
}

void RecordingsFeature::stop_recording(StopReason reason) {
    // This guard makes repeated stops harmless when the source signal, the timer, a stall and the
    // user all try to stop.
    if (!recording()) return;
    stop_timer_.stop();
    status_timer_.stop();
    recorder_->stop();
    set_button_look(false);
    // The size is read after the recorder stopped, so it reflects the final file.
    const std::uint64_t size = size_of(path_);
    app_log::info("Gravacao finalizada: " + path_.string() + " (" + std::to_string(size) + " bytes)");
    // rec_auto_ is read and then cleared, so the scheduled flag belongs to this recording only.
    const bool scheduled = rec_auto_;
    rec_auto_ = false;
    const bool source_gone = reason == StopReason::SourceEnded || reason == StopReason::Stalled;
    const bool film_ended = reason == StopReason::SourceEnded && channel_ && is_film(*channel_);
    // ok needs data, and the source must not have vanished unless a film reached its end. For
    // example, a live stream stopped as Stalled with 5 MB is not ok. A film whose source ended is
    // ok, but a film that stalled is not.
    const bool ok = size > 0 && (!source_gone || film_ended);
    const QString path = qpath(path_);
    // Signals go out before any message box, so listeners learn the outcome even while a box
    // blocks.
    emit recording_changed(false);
    emit recording_finished(ok, scheduled, path);
    if (reason == StopReason::Shutdown) return;
    QWidget* parent = host_.chrome.dialog_parent();
    // A scheduled recording ends quietly; the scheduler reports a failure.
    if (scheduled && reason != StopReason::User) {
        // A tray notice appears only for a good result and only when a tray icon exists.
        if (ok && r32_.tray())
            r32_.tray()->showMessage(QStringLiteral("Gravação concluída"),
                                     QStringLiteral("%1 (%2 MB)").arg(qpath(path_.filename()), recording::megabytes(size)));
        return;
    }
    // Three outcomes: no data at all, data from an interrupted stream, or a normal finish with the
    // folder button.
    if (size == 0) {
        QMessageBox::warning(parent, QStringLiteral("Gravação"),
                             QStringLiteral("A gravação terminou sem dados. O provedor pode ter recusado a conexão extra."));
    } else if (!ok) {
        QMessageBox::warning(parent, QStringLiteral("Gravação"),
                             QStringLiteral("A gravação foi interrompida: a transmissão terminou.\n\nArquivo salvo (%1 MB):\n%2")
                                 .arg(recording::megabytes(size), path));
    } else {
        show_finished_box(size);
    }
}

void RecordingsFeature::show_finished_box(std::uint64_t size) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Gravação concluída"),
                    QStringLiteral("Arquivo salvo (%1 MB):\n%2").arg(recording::megabytes(size), qpath(path_)),
                    QMessageBox::NoButton, host_.chrome.dialog_parent());
    box.setObjectName(QStringLiteral("recording_done_box"));
    QPushButton* open = box.addButton(QStringLiteral("Abrir pasta"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    // The containing folder is opened, not the file, and only when "Abrir pasta" was the button
    // clicked.
    if (box.clickedButton() == open && open_folder) open_folder(qpath(path_.parent_path()));
}

// Stall check: growth restarts since_growth_, and no growth for stall_ms_ (20 s by default) stops
// with Stalled. For example, a size stuck at 4 MB for twenty one-second ticks ends the recording.
void RecordingsFeature::tick() {
    if (!recording()) return;
    const std::uint64_t size = size_of(path_);
    if (size > last_size_) {
        last_size_ = size;
        since_growth_.start();
    } else if (since_growth_.elapsed() >= stall_ms_) {
        app_log::warning("Gravacao parada: o arquivo nao cresce ha " + std::to_string(stall_ms_ / 1000) + " s");
        stop_recording(StopReason::Stalled);
        return;
    }
    const QString name = channel_ ? QString::fromUtf8(channel_->name()) : QString();
    // The status text lasts 1500 ms and is refreshed every 1000 ms, so it stays on screen without
    // gaps.
    host_.chrome.show_status(QStringLiteral("● REC %1 • %2 • %3 MB")
                                 .arg(recording::elapsed_text(elapsed_.elapsed() / 1000), name, recording::megabytes(size)),
                             1500);
}

void RecordingsFeature::set_button_look(bool on) {
    if (!button_) return;
    button_->setText(on ? QStringLiteral("■ REC") : QStringLiteral("● REC"));
    button_->setToolTip(on ? QStringLiteral("Parar gravação") : QStringLiteral("Gravar o canal atual (R)"));
    button_->setStyleSheet(QLatin1String(on ? kRecordingStyle : kIdleStyle));
    button_->setProperty("recording", on);
}

// Cancelling returns an empty string and changes nothing. Otherwise the choice is saved, and the
// centre dialog's folder label is updated if that dialog exists.
void RecordingsFeature::pick_record_dir() {
    const QString chosen = QFileDialog::getExistingDirectory(host_.chrome.dialog_parent(),
                                                             QStringLiteral("Pasta das gravações"), qpath(record_dir()));
    if (chosen.isEmpty()) return;
    r32_.settings().set("record_dir", chosen.toStdString());
    r32_.save();
    if (auto* center = r32_.center_dialog())
        if (auto* label = center->findChild<QLabel*>(QStringLiteral("r32_record_dir")))
            label->setText(QStringLiteral("Gravações em: ") + chosen);
}

void RecordingsFeature::open_catchup() {
    // Catch-up needs a current channel whose list attributes yield catch-up info. Without either,
    // the user gets an explanation.
    QWidget* parent = host_.chrome.dialog_parent();
    const auto current = host_.playback.current_channel();
    if (!current) {
        QMessageBox::information(parent, QStringLiteral("Catch-up"), QStringLiteral("Reproduza um canal ao vivo primeiro."));
        return;
    }
    const auto info = r32::catchup_info(*current);
    if (!info) {
        QMessageBox::information(
            parent, QStringLiteral("Catch-up"),
            QStringLiteral("O canal \"%1\" não informa suporte a catch-up/timeshift na lista.\n\n"
                           "Listas com catch-up trazem atributos como catchup=\"...\" (M3U) ou tv_archive=1 (Xtream).")
                .arg(QString::fromUtf8(current->name())));
        return;
    }
    CatchupDialog dialog(parent, *current, *info, guide_, host_.clock, r32_);
    // The dialog's texts pass through the translator before the modal exec. The dialog then plays
    // through the manager by itself.
    host_.translator.translate_tree(&dialog);
    dialog.exec();
}

}  // namespace zelvo
