// The suite's tools: diagnostics, screenshots, the Player+ dialog and the feature centre.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/profiles/content_type.h"
#include "core/redact.h"
#include "core/version.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/complete_suite/suite_dialogs.h"
#include "media/player.h"

namespace zelvo::suite {
namespace {

// Converts using the view's explicit size, so a view that is not null-terminated still converts
// exactly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// How long take_screenshot keeps polling for the written file, in milliseconds.
constexpr qint64 kSnapshotWaitMs = 5000;

// The bytes of the path's UTF-8 form, held in a std::string for the player and for display.
std::string u8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Going through u8string makes the path read the bytes as UTF-8 rather than in the narrow native
// encoding.
std::filesystem::path utf8_path(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(bytes.constData()),
                                               static_cast<std::size_t>(bytes.size())));
}

}  // namespace

// Each run of characters outside letters, digits, _ and - becomes one underscore before the name
// is cut to 50 characters, so "Canal Ü 1" becomes "Canal_1". An empty name becomes "snapshot". If
// the file exists, _2, _3 and so on are tried; an error from exists counts as not existing.
std::filesystem::path screenshot_path(const std::filesystem::path& folder, const QDateTime& local_time,
                                      const QString& channel_name) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString name = channel_name.isEmpty() ? QStringLiteral("snapshot") : channel_name;
    name.replace(other, QStringLiteral("_"));
    const QString stem = local_time.toString(QStringLiteral("yyyyMMdd_HHmmss_")) + name.left(50);
    std::filesystem::path path = folder / utf8_path(stem + QStringLiteral(".png"));
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder / utf8_path(stem + QStringLiteral("_%1.png").arg(n));
    return path;
}

// Each dialog shown here deletes itself on close, is remembered in last_dialog_ and is translated.
// open() then shows it window-modal without blocking the caller.
void CompleteSuiteManager::_show(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    last_dialog_ = dialog;
    host_.translator.translate_tree(dialog);
    dialog->open();
}

// One line per fact, joined with newlines. Without a player the state shows ?, time and length use
// 0, and the resolution shows ('?', '?'). The URL goes through redact_url before it is shown.
QString CompleteSuiteManager::player_diagnostics() const {
    auto* player = host_.playback.main_player();
    const auto channel = host_.playback.current_channel();
    QStringList lines;
    lines << QStringLiteral("ZELVO Stream Player v") + QString::fromLatin1(APP_VERSION);
    lines << QStringLiteral("Estado VLC: ") +
                 (player ? QString::fromLatin1(media::Player::state_name(player->state())) : QStringLiteral("?"));
    lines << QStringLiteral("Canal: ") + (channel ? qs(channel->name()) : QString());
    lines << QStringLiteral("URL: ") + (channel ? QString::fromStdString(redact_url(std::string(channel->url()))) : QString());
    const qint64 time = player ? player->time_ms() : 0;
    const qint64 length = player ? player->length_ms() : 0;
    lines << QStringLiteral("Tempo: ") + QString::fromStdString(profiles::_fmt_ms(static_cast<double>(time))) +
                 QStringLiteral(" / ") + QString::fromStdString(profiles::_fmt_ms(static_cast<double>(length)));
    const auto size = player ? player->video_size() : std::nullopt;
    lines << QStringLiteral("Resolução: ") +
                 (size ? QStringLiteral("(%1, %2)").arg(size->first).arg(size->second) : QStringLiteral("('?', '?')"));
    lines << QStringLiteral("Volume: %1%").arg(host_.playback.volume());
    lines << QStringLiteral("Formato: ") + host_.playback.display_mode();
    lines << QStringLiteral("Perfil: ") + (active_profile ? active_profile() : QStringLiteral("Padrão"));
    lines << QStringLiteral("Auto-reconexão: ") + (settings_.auto_reconnect ? QStringLiteral("True") : QStringLiteral("False"));
    lines << QStringLiteral("EPG: ") + guide_->status_text();
    return lines.join(QLatin1Char('\n'));
}

void CompleteSuiteManager::show_diagnostics(QWidget* over) {
    // Without an explicit parent, the chrome's dialog parent is used.
    auto* dialog = new QDialog(over ? over : host_.chrome.dialog_parent());
    dialog->setWindowTitle(QStringLiteral("Diagnóstico"));
    dialog->resize(720, 520);
    auto* column = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(player_diagnostics());
    text->setObjectName(QStringLiteral("diagnostics_text"));
    text->setReadOnly(true);
    column->addWidget(text);
    _show(dialog);
}

// With no current channel this returns with no message and no signal. Every other path ends in one
// message box and one screenshot_finished, carrying an empty string on failure.
void CompleteSuiteManager::take_screenshot() {
    const auto channel = host_.playback.current_channel();
    if (!channel) return;
    auto* player = host_.playback.main_player();
    // The message box is non-blocking and deletes itself on close; last_message points at the most
    // recent one.
    auto tell = [this](QMessageBox::Icon icon, const QString& text) {
        auto* box = new QMessageBox(icon, QStringLiteral("Screenshot"), text, QMessageBox::Ok,
                                    host_.chrome.dialog_parent());
        box->setAttribute(Qt::WA_DeleteOnClose);
        last_message = box;
        box->open();
    };
    try {
        const auto path = screenshot_path(screenshots_dir_, host_.clock.now().toLocalTime(), qs(channel->name()));
        // A missing player or a refused snapshot fails at once, without polling.
        if (!player || !player->take_snapshot(u8(path))) {
            tell(QMessageBox::Warning, QStringLiteral("Não foi possível capturar."));
            emit screenshot_finished(QString());
            return;
        }
        // The engine writes the file from its video thread: success only once it is there and
        // holds something, within a few seconds.
        auto* watch = new QTimer(this);
        // Polls every 40 ms, about 125 times within the 5000 ms limit.
        watch->setInterval(40);
        // Shared, so every tick of the timer's handler reads the same start time.
        auto deadline = std::make_shared<QElapsedTimer>();
        deadline->start();
        connect(watch, &QTimer::timeout, this, [this, watch, deadline, path, tell] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            const bool written = !ec && size > 0;
            // Keeps waiting while the file is missing or empty and the limit has not passed; a
            // file found on the first tick ends the wait at once.
            if (!written && deadline->elapsed() < kSnapshotWaitMs) return;
            watch->deleteLater();
            if (written) {
                tell(QMessageBox::Information, QStringLiteral("Salvo em:\n") + QString::fromStdString(u8(path)));
                emit screenshot_finished(QString::fromStdString(u8(path)));
            } else {
                // Removes an empty file the engine may have left; an error here is ignored.
                std::filesystem::remove(path, ec);
                tell(QMessageBox::Warning, QStringLiteral("Não foi possível capturar."));
                emit screenshot_finished(QString());
            }
        });
        watch->start();
    } catch (const std::exception& e) {
        // The exception text is passed through redact_text before it is shown.
        tell(QMessageBox::Warning, QString::fromStdString(redact_text(e.what())));
        emit screenshot_finished(QString());
    }
}

void CompleteSuiteManager::open_player_plus(QWidget* over) {
    auto* dialog = new PlayerPlusDialog(*this, host_.playback, over ? over : host_.chrome.dialog_parent());
    _show(dialog);
}

void CompleteSuiteManager::open_center() {
    // Entries either name a window action for another feature or carry the suite's own opener for
    // EPG, Player+ and Diagnostics. Each opener receives the centre as the parent for its dialog.
    auto* dialog = new CenterDialog(host_.chrome.dialog_parent(), {
        {QStringLiteral("🏠 Home / Continuar"), host_.chrome.action(QStringLiteral("home")), {}},
        {QStringLiteral("📅 EPG / Guia"), nullptr, [this](QWidget* c) { open_epg(c); }},
        {QStringLiteral("⌕ Busca global"), host_.chrome.action(QStringLiteral("search")), {}},
        {QStringLiteral("🎛 Player+"), nullptr, [this](QWidget* c) { open_player_plus(c); }},
        {QStringLiteral("★ Pastas de favoritos"), host_.chrome.action(QStringLiteral("favorite_folders")), {}},
        {QStringLiteral("🔒 Controle parental"), host_.chrome.action(QStringLiteral("parental")), {}},
        {QStringLiteral("👤 Perfis"), host_.chrome.action(QStringLiteral("profiles")), {}},
        {QStringLiteral("☁ Sincronização"), host_.chrome.action(QStringLiteral("sync")), {}},
        {QStringLiteral("🌐 Provedor Xtream"), host_.chrome.action(QStringLiteral("provider")), {}},
        {QStringLiteral("Δ Mudanças da lista"), host_.chrome.action(QStringLiteral("list_changes")), {}},
        {QStringLiteral("↻ Atualização automática"), host_.chrome.action(QStringLiteral("updates")), {}},
        {QStringLiteral("ⓘ Detalhes atual"), host_.chrome.action(QStringLiteral("details")), {}},
        {QStringLiteral("ⓘ Diagnóstico"), nullptr, [this](QWidget* c) { show_diagnostics(c); }},
        {QStringLiteral("★ Novidades R32"), host_.chrome.action(QStringLiteral("r32_center")), {}},
    });
    _show(dialog);
}

}  // namespace zelvo::suite
