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
#include "ui/app_paths.h"
#include "ui/error_text.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/settings_model.h"
#include "ui/theme.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelvo {
namespace {

std::unordered_set<std::string> load_url_set(const char* file) {
    std::unordered_set<std::string> urls;
    auto data = storage::load_json(storage::app_path(file), json::array());
    if (!data.is_array()) return urls;
    for (const auto& item : data)
        if (item.is_string()) urls.insert(item.get<std::string>());
    return urls;
}

QString one_decimal(double seconds) { return QString::number(seconds, 'f', 1); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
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
    _migrate_legacy_playlist_if_needed();
    _setup_vlc();
    const double vlc_s = static_cast<double>(clock.restart()) / 1000.0;
    _build_ui();
    _setup_busy_indicator();
    QTimer::singleShot(0, this, [this] {
        if (!_closing) apply_responsive_layout();
    });
    _setup_shortcuts();
    _setup_playback_controls();
    _setup_channel_health();
    refresh_saved_playlist_combo();
    language_timer = new QTimer(this);
    language_timer->setInterval(1000);
    connect(language_timer, &QTimer::timeout, this, &MainWindow::_language_maintenance);
    language_timer->start();
    QTimer::singleShot(0, this, [this] {
        if (!_closing) _apply_language();
    });
    const double ui_s = static_cast<double>(clock.restart()) / 1000.0;
    _finish_construction(vlc_s, ui_s);
}

MainWindow::~MainWindow() {
    // Players go before the windows they draw into (the children are deleted after this body).
    _release_engines();
}

void MainWindow::_load_state() {
    settings = settings_model::load();
    main_volume = settings_model::main_volume(settings);
    main_muted = settings_model::main_muted(settings);
    language = settings_model::language(settings);
    video_display_mode = settings_model::display_mode(settings);
    favorites = load_url_set(storage::FAVORITES_FILE);
    pip_favorites = load_url_set(storage::PIP_FAVORITES_FILE);
    auto saved = storage::load_json(storage::app_path(storage::PLAYLISTS_FILE), json::array());
    playlists = saved.is_array() ? saved : json::array();
    thread_pool = QThreadPool::globalInstance();
    try {
        std::filesystem::create_directories(storage::app_path("logo_cache"));
    } catch (...) {
        swallowed("pasta logo_cache");
    }
}

bool MainWindow::save_settings() {
    try {
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), settings);
        return true;
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, "Falha ao salvar settings.json", std::current_exception());
        return false;
    }
}

void MainWindow::_finish_construction(double vlc_s, double ui_s) {
    QElapsedTimer clock;
    clock.start();
    _install_primary_managers();
    app_log::info(QStringLiteral("Inicializacao: VLC %1 s, tela %2 s, recursos %3 s")
                      .arg(one_decimal(vlc_s), one_decimal(ui_s),
                           one_decimal(static_cast<double>(clock.elapsed()) / 1000.0))
                      .toStdString());
    _install_secondary_managers();
    try {
        _insert_control_strip_extras();
        btn_golive->installEventFilter(this);
    } catch (...) {
        swallowed("extras da barra de controle");
    }
    _build_r33_menu();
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

void MainWindow::add_shutdown_step(ShutdownOrder order, QString name, std::function<void()> step) {
    shutdown_steps_.push_back({order, std::move(name), std::move(step)});
}

void MainWindow::show_status(const QString& text, int timeout_ms) {
    statusBar()->showMessage(text, timeout_ms);
    emit status(text);
}

void MainWindow::_write_runtime_error(const QString& where, std::exception_ptr error, std::source_location site) {
    try {
        app_log::log_exception(app_log::Level::Error, ("Erro em " + where).toStdString(), error, site);
    } catch (...) {
    }
    try {
        std::ofstream out(storage::app_path("runtime_error.log"), std::ios::binary | std::ios::trunc);
        out << "ZELVO Stream Player v" << APP_VERSION << "\n"
            << "Etapa: " << where.toStdString() << "\n\n"
            << describe_exception(error) << "\n"
            << "  em " << site.file_name() << ":" << site.line() << " (" << site.function_name() << ")\n";
    } catch (...) {
    }
}

void MainWindow::_force_maximized_window() {
    if (is_video_fullscreen || _closing) return;
    try {
        auto* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
        if (screen) setGeometry(screen->availableGeometry());
    } catch (...) {
        swallowed("maximizar: geometria");
    }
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
    QTimer::singleShot(0, this, [this] {
        if (!_closing) _reposition_pip_window();
    });
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (_closing) return;
        _reposition_pip_window();
        _resize_loading_overlay();
        apply_responsive_layout();
        if (video_display_mode == QLatin1String("fill"))
            QTimer::singleShot(50, this, [this] {
                if (!_closing) apply_video_display_mode();
            });
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btn_golive && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        QTimer::singleShot(0, this, [this] {
            if (!_closing) apply_responsive_layout();
        });
        QTimer::singleShot(200, this, [this] {
            if (!_closing) _fit_to_screen();
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace zelvo
