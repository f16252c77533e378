// Construction order, state, settings, window events and the runtime error report.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "core/app_log.h"
#include "core/favorites_store.h"
#include "core/playlist_store.h"
#include "core/settings_store.h"
#include "features/feature_list.h"
#include "media/player.h"
#include "ui/app_paths.h"
#include "ui/error_text.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/theme.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelvo {
namespace {

QString one_decimal(double seconds) { return QString::number(seconds, 'f', 1); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(FeatureInstaller{}, parent) {}

MainWindow::MainWindow(FeatureInstaller install, QWidget* parent) : QMainWindow(parent), install_(std::move(install)) {
    QElapsedTimer clock;
    clock.start();
    // Closing goes through the Close button, the File menu or Ctrl+Q.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint) &
                   ~Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("ZELVO Stream Player Native v%1").arg(QLatin1String(APP_VERSION)));
    auto icon = QString::fromStdString((app_paths::install_folder() / "app.ico").string());
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
    if (auto* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    setStyleSheet(APP_STYLE());

    _load_state();
    translator_ = std::make_unique<WindowTranslator>(*this);
    host_ = std::make_unique<WindowHost>(*this, *translator_);
    // The runtime validator changes none of the user's files; the player's next start migrates.
    if (!qEnvironmentVariableIsSet("ZELVO_VALIDATOR")) _migrate_legacy_playlist_if_needed();
    _setup_vlc();
    const double vlc_s = static_cast<double>(clock.restart()) / 1000.0;
    _build_ui();
    _setup_busy_indicator();
    QTimer::singleShot(0, this, [this] {
        if (!_closing) apply_responsive_layout();
    });
    _setup_shortcuts();
    _setup_playback_controls();
    _connect_player_events();
    refresh_saved_playlist_combo();
    QTimer::singleShot(0, this, [this] {
        if (!_closing) _apply_language();
    });
    const double ui_s = static_cast<double>(clock.restart()) / 1000.0;
    _finish_construction(vlc_s, ui_s);
}

MainWindow::~MainWindow() {
    // A window destroyed without the close sequence (tests, start-up failures) still stops its
    // features and writes pending changes.
    if (features_) features_->shutdown_all();
    features_.reset();
    _flush_stores();
    // Players go before the windows they draw into (the children are deleted after this body).
    _release_engines();
}

host::Host& MainWindow::host() { return host_->host(); }

void MainWindow::_load_state() {
    settings_ = std::make_unique<SettingsStore>(storage::app_path(storage::SETTINGS_FILE), this);
    favorites_store_ = std::make_unique<FavoritesStore>(storage::app_path(storage::FAVORITES_FILE), this);
    pip_favorites_store_ = std::make_unique<FavoritesStore>(storage::app_path(storage::PIP_FAVORITES_FILE), this);
    playlist_store_ = std::make_unique<PlaylistStore>(storage::app_path(storage::PLAYLISTS_FILE), this);
    for (JsonFileStore* store : std::initializer_list<JsonFileStore*>{
             settings_.get(), favorites_store_.get(), pip_favorites_store_.get(), playlist_store_.get()})
        connect(store, &JsonFileStore::save_failed, this, &MainWindow::_report_save_failure);
    main_volume = settings_->volume();
    main_muted = settings_->muted();
    language = settings_->language();
    video_display_mode = settings_->video_display_mode();
    thread_pool = QThreadPool::globalInstance();
    // The runtime validator loads no logos and adds nothing to the data folder but its report.
    if (qEnvironmentVariableIsSet("ZELVO_VALIDATOR")) return;
    std::error_code ec;
    std::filesystem::create_directories(storage::app_path("logo_cache"), ec);
    if (ec) app_log::warning("Pasta logo_cache nao criada: " + ec.message());
}

void MainWindow::_report_save_failure(const QString& text) {
    // The status bar for the moment; the log keeps the file and the reason.
    show_status(_t(text), 10000);
}

bool MainWindow::_flush_stores() {
    bool ok = true;
    for (JsonFileStore* store : std::initializer_list<JsonFileStore*>{
             settings_.get(), favorites_store_.get(), pip_favorites_store_.get(), playlist_store_.get()})
        if (store && !store->flush()) ok = false;
    return ok;
}

void MainWindow::_finish_construction(double vlc_s, double ui_s) {
    QElapsedTimer clock;
    clock.start();
    _install_features();
    app_log::info(QStringLiteral("Inicializacao: VLC %1 s, tela %2 s, recursos %3 s")
                      .arg(one_decimal(vlc_s), one_decimal(ui_s),
                           one_decimal(static_cast<double>(clock.elapsed()) / 1000.0))
                      .toStdString());
    btn_golive->installEventFilter(this);
    show_status(QStringLiteral("Player pronto. Carregando lista salva..."));
    if (!qEnvironmentVariableIsSet("ZELVO_VALIDATOR")) {
        // Later than the first paint, so a large list never delays the window.
        QTimer::singleShot(250, this, [this] {
            if (_closing) return;
            emit startup_load_started();
            load_active_playlist_on_startup();
        });
    }
}

void MainWindow::_install_features() {
    features_ = install_ ? install_(host()) : install_features(host());
    features_->start_all();
}

void MainWindow::show_status(const QString& text, int timeout_ms) {
    const QString shown = _t(text);
    statusBar()->showMessage(shown, timeout_ms);
    emit status(shown);
}

void MainWindow::_write_runtime_error(const QString& where, std::exception_ptr error, std::source_location site) {
    write_runtime_error(where.toStdString(), error, site);
}

void MainWindow::_force_maximized_window() {
    if (is_video_fullscreen || _closing) return;
    auto* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (screen) setGeometry(screen->availableGeometry());
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    showMaximized();
#ifdef Q_OS_WIN
    auto hwnd = reinterpret_cast<HWND>(winId());
    ::ShowWindow(hwnd, 3);  // SW_MAXIMIZE
    ::SetForegroundWindow(hwnd);
#endif
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    _attach_video_output();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (host_) emit host_->events().geometry_changed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (_closing) return;
        if (host_) emit host_->events().geometry_changed();
        _resize_loading_overlay();
        apply_responsive_layout();
        // The layout has given the surface its new size by now.
        if (video_display_mode == QLatin1String("fill")) apply_video_display_mode();
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btn_golive && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // The layout pass ends in the fit to the screen, which waits for the layouts itself.
        QTimer::singleShot(0, this, [this] {
            if (!_closing) apply_responsive_layout();
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace zelvo
