// Local media files, the Open dialog and full screen of the main screen.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>
#include <QTimer>
#include <stdexcept>

#include "core/app_log.h"
#include "core/channel.h"
#include "media/player.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/video_frame.h"

namespace zelvo {
namespace {

const char* kMediaFilters =
    "Mídia e playlists (*.m3u *.m3u8 *.mp4 *.mkv *.avi *.mov *.wmv *.m4v *.mpeg *.mpg *.ts *.mts *.m2ts *.webm "
    "*.flv *.vob *.mp3 *.aac *.m4a *.wav *.flac *.ogg);;"
    "Vídeos (*.mp4 *.mkv *.avi *.mov *.wmv *.m4v *.mpeg *.mpg *.ts *.mts *.m2ts *.webm *.flv *.vob);;"
    "Áudio (*.mp3 *.aac *.m4a *.wav *.flac *.ogg);;"
    "Playlists (*.m3u *.m3u8);;"
    "Todos os arquivos (*.*)";

// Only a bare "~" or a "~/" prefix is expanded; "~user/x" or "~x" pass through unchanged. For
// "~/Videos/a.mp4", mid(1) keeps the slash, giving home + "/Videos/a.mp4".
QString expand_home(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

}  // namespace

// Starts in the Downloads location and falls back to the home folder when that location is empty
// or does not exist.
void MainWindow::open_file() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    open_file_from_folder(folder);
}

void MainWindow::open_file_from_folder(const QString& folder) {
    // Cleared before the dialog, so a cancelled or failed open leaves no stale path; only
    // _play_local_media_file sets it again, once the file is confirmed to exist.
    last_opened_local_file.clear();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir mídia ou playlist local"), folder,
                                                      QString::fromUtf8(kMediaFilters));
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty()) return;
    const QString lower = path.toLower();
    // The extension check is case-insensitive, so "LIST.M3U8" goes to the playlist loader; every
    // other choice is handed to the player as a single media file.
    if (lower.endsWith(QLatin1String(".m3u")) || lower.endsWith(QLatin1String(".m3u8"))) {
        open_local_playlist(path);
        return;
    }
    _play_local_media_file(path);
}

// Returns true only when playback started and the host event was sent. Every failure, including
// one thrown by Qt or the player, is caught here, logged, shown in a message box and turned into
// false.
bool MainWindow::_play_local_media_file(const QString& path) {
    try {
        const QFileInfo info(expand_home(path));
        const QString absolute = info.absoluteFilePath();
        // A missing path or a directory fails here, before any window state changes.
        if (!info.isFile()) throw std::runtime_error("Arquivo não encontrado: " + absolute.toStdString());
        const QString file_name = info.fileName();
        const std::string native = QDir::toNativeSeparators(absolute).toStdString();
        // From here on the window's state is rewritten: VOD mode, current channel, URL and labels.
        // A later failure leaves them describing this file.
        _set_main_vod_mode(true);
        current_channel = std::make_shared<const Channel>(Channel::make(
            file_name.toStdString(), "Arquivo local", "", native, {{"local-file", "1"}}));
        current_url = native;
        last_opened_local_file = absolute;
        name_label->setText(_t(file_name));
        group_label->setText(_t(QStringLiteral("Grupo: Arquivo local")));
        _set_logo_placeholder();

        if (!player_) throw std::runtime_error("O motor de vídeo não está disponível.");
        const auto options = _main_media_options(*current_channel);
        if (!player_->open(native, options) &&
            !player_->open(QUrl::fromLocalFile(absolute).toString().toStdString(), options))
            throw std::runtime_error("O VLC não conseguiu abrir este arquivo de mídia.");
        // Audio-only sources show the visualizer and skip attaching the video output; every other
        // source gets the video surface and its output.
        const bool audio_only = _select_main_surface_for_source(native, file_name);
        if (!audio_only) _attach_video_output();
        // Sound and picture settings follow the player's playing and video-output events.
        const bool played = player_->play();
        if (played) _update_pause_button(false, true);
        // Applied now as well as from the player's events, so the values the user sees follow the
        // current sliders even when no event arrives.
        _apply_main_audio_video_settings();
        apply_video_display_mode();
        active_playlist_label->setText(_t(QStringLiteral("Mídia local: ") + file_name));
        show_status(QStringLiteral("Reproduzindo arquivo local: %1 • volume %2%").arg(file_name).arg(main_volume));
        // Thrown only after the labels and status were updated, so the failure message follows
        // them; the channel_started event is reached only on success.
        if (!played) throw std::runtime_error("O VLC não conseguiu iniciar este arquivo de mídia.");
        emit host_->events().channel_started(current_channel, host::PlayOrigin::LocalFile);
        return true;
    } catch (...) {
        // Rethrowing the captured exception pulls out a message: std::exception gives its what()
        // text, and any other type gives "erro desconhecido".
        const auto error = std::current_exception();
        _write_runtime_error(QStringLiteral("abrir arquivo de mídia local"), error);
        QString text;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = QString::fromStdString(e.what());
        } catch (...) {
            text = QStringLiteral("erro desconhecido");
        }
        _message_box(QMessageBox::Critical, QStringLiteral("Erro ao abrir mídia"),
                     QStringLiteral("Não foi possível abrir o arquivo selecionado.\n\n") + text);
        return false;
    }
}

// ---- full screen ----

QList<QWidget*> MainWindow::_chrome_widgets() const {
    // These widgets are hidden in full screen and shown again on exit. The splitter's first pane
    // is included, and null entries are dropped so callers can hide and show without checks.
    QList<QWidget*> out{toolbar_top_widget, toolbar_search_widget, active_playlist_label, info_widget,
                        btn_brand,          volume_widget,         control_widget};
    if (main_splitter && main_splitter->count() > 0) out.push_back(main_splitter->widget(0));
    out.removeAll(nullptr);
    return out;
}

// Normal mode uses 12 px outer margins, 10 px spacing and a 6 px left margin on the right pane;
// full screen sets them all to zero.
void MainWindow::_set_fullscreen_margins(bool fullscreen) {
    if (auto* root = centralWidget() ? centralWidget()->layout() : nullptr) {
        const int m = fullscreen ? 0 : 12;
        root->setContentsMargins(m, m, m, m);
        root->setSpacing(fullscreen ? 0 : 10);
    }
    if (main_splitter && main_splitter->count() > 1) {
        if (auto* pane = main_splitter->widget(1)->layout()) {
            pane->setContentsMargins(fullscreen ? 0 : 6, 0, 0, 0);
            pane->setSpacing(fullscreen ? 0 : 4);
        }
    }
}

void MainWindow::toggle_fullscreen() {
    if (is_video_fullscreen) {
        exit_fullscreen();
        return;
    }
    const QString leave = _t(QStringLiteral("↙ Sair da tela inteira"));
    btn_fullscreen->setText(leave);
    btn_fullscreen_top->setText(leave);
    seek_widget->hide();
    // Set before the chrome is hidden, so layout passes triggered by hiding see full screen and
    // return early from apply_responsive_layout.
    is_video_fullscreen = true;
    for (QWidget* w : _chrome_widgets()) w->hide();
    if (menuBar()) menuBar()->hide();
    if (statusBar()) statusBar()->hide();
    // A negative value means no width has been saved yet, so only the first entry records it;
    // later toggles never capture the 0 set below.
    if (_normal_splitter_handle_width < 0) _normal_splitter_handle_width = main_splitter->handleWidth();
    _set_fullscreen_margins(true);
    main_splitter->setHandleWidth(0);
    video->set_fullscreen_style();
    showFullScreen();
    emit host_->events().fullscreen_changed(true);
}

void MainWindow::exit_fullscreen() {
    if (!is_video_fullscreen) return;
    // Cleared first so the show calls and apply_responsive_layout below run their normal-mode
    // paths.
    is_video_fullscreen = false;
    _force_maximized_window();
    for (QWidget* w : _chrome_widgets()) w->show();
    if (menuBar()) menuBar()->show();
    if (statusBar()) statusBar()->show();
    seek_widget->show();
    _set_fullscreen_margins(false);
    // Restores the saved handle width only if one was recorded.
    if (_normal_splitter_handle_width >= 0) main_splitter->setHandleWidth(_normal_splitter_handle_width);
    video->set_normal_style();
    btn_fullscreen->setText(_t(QStringLiteral("⛶ Tela inteira")));
    btn_fullscreen_top->setText(QString());
    show_status(QStringLiteral("Modo janela. F11 alterna a tela inteira do vídeo."));
    // Reapplies the current profile's margins, which replace the fixed defaults just set by
    // _set_fullscreen_margins(false).
    apply_responsive_layout();
    emit host_->events().fullscreen_changed(false);
}

}  // namespace zelvo
