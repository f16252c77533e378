/*
 * Starts the player and makes sure the process still ends when background tasks ignore
 * cancellation. run_player sets the process identity, prepares libVLC and logging, and finishes
 * any interrupted restore. It then builds the application object, the splash and the main window,
 * and runs the event loop. finish_player runs on the loop's result before run_player's locals are
 * destroyed. It and ApplicationScope's destructor share g_work_abandoned: whichever first fails to
 * drain the thread pool within kDrainLimit sets it. Once it is set, the application object is
 * never destroyed, and the process may end at once.
 */
#include "ui/player_main.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app_log.h"
#include "core/backup/backup.h"
#include "core/storage.h"
#include "core/shutdown.h"
#include "media/vlc_bootstrap.h"
#include "platform/app_identity.h"
#include "platform/termination_requests.h"
#include "ui/app_paths.h"
#include "ui/guarded_application.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

// One bound, 1.5 s, shared by finish_player's drain and the scope destructor's drain.
constexpr std::chrono::milliseconds kDrainLimit{1500};
// Set when a drain fails. It is never cleared, so later checks in this file skip any second wait
// and leave the application object alive.
std::atomic<bool> g_work_abandoned{false};

// The application object's destructor waits for the pool's tasks without any bound, so it is
// destroyed only once the pool is idle; otherwise it is left to the end of the process.
class ApplicationScope {
public:
    ApplicationScope(int& argc, char** argv) : app_(std::make_unique<GuardedApplication>(argc, argv)) {}
    ~ApplicationScope() {
        // The || short-circuits. When finish_player already gave up, the pool is not drained a
        // second time and the object is left behind at once.
        if (g_work_abandoned || !finish_background_work(kDrainLimit)) {
            g_work_abandoned = true;
            (void)app_.release();
        }
    }
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    std::unique_ptr<GuardedApplication> app_;
};

// Returns nullptr when the logo asset does not load or any step throws, so the caller treats the
// splash as optional.
std::unique_ptr<QSplashScreen> make_splash() {
    try {
        QPixmap logo(app_paths::asset(QStringLiteral("splash_logo.png")));
        if (logo.isNull()) return nullptr;
        QPixmap canvas(480, 540);
        canvas.fill(QColor(3, 10, 18));
        QPainter p(&canvas);
        p.drawPixmap(30, 18, logo);
        QFont font = p.font();
        font.setPointSize(13);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(150, 225, 255));
        p.drawText(QRect(0, 450, 480, 30), Qt::AlignCenter, QStringLiteral("ZELVO STREAM PLAYER"));
        font.setPointSize(9);
        font.setBold(false);
        p.setFont(font);
        p.setPen(QColor(110, 160, 190));
        p.drawText(QRect(0, 482, 480, 24), Qt::AlignCenter, QStringLiteral("v%1 • carregando...").arg(APP_VERSION));
        p.end();
        auto splash = std::make_unique<QSplashScreen>(canvas, Qt::WindowStaysOnTopHint);
        splash->show();
        // Paints the splash now. MainWindow's constructor runs next, before the event loop starts.
        QCoreApplication::processEvents();
        return splash;
    } catch (...) {
        swallowed("splash");
        return nullptr;
    }
}

}  // namespace

int run_player(int argc, char** argv, const PlayerHooks& hooks) {
    if (!platform::set_app_user_model_id(APP_USER_MODEL_ID))
        app_log::debug("AppUserModelID nao definido neste sistema");
    vlc_bootstrap::ensure();
    app_log::install_excepthook();
    app_log::info(std::string("ZELVO Stream Player v") + APP_VERSION + " iniciando; Qt " + qVersion() +
                  "; libVLC " + vlc_bootstrap::libvlc_version());

    // A restore a crash interrupted is finished before any store reads its file.
    try {
        // Runs before ApplicationScope and MainWindow are built, so no store has opened its file
        // yet.
        backup::complete_pending_restore(storage::app_dir());
    } catch (...) {
        swallowed("restauração pendente");
    }

    ApplicationScope app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZELVO Stream Player Native"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ZELVO Stream Player Native"));
    auto icon = QString::fromStdString((app_paths::install_folder() / "app.ico").string());
    if (QFile::exists(icon)) QApplication::setWindowIcon(QIcon(icon));

    // A termination request from the system closes the window the way the user closes it.
    QPointer<QWidget> close_target;
    // Remembers a request that arrives before the window exists; it is replayed once the window is
    // shown.
    bool close_requested = false;
    // The callback captures close_target and close_requested by reference. termination is declared
    // after them, so it is destroyed before them.
    auto termination = platform::watch_termination_requests([&] {
        app_log::info("Pedido de encerramento recebido do sistema; fechando a janela");
        if (close_target) close_target->close();
        else close_requested = true;
    });
    auto splash = make_splash();
    MainWindow window;
    close_target = &window;
    window.show();
    // A zero-delay timer, so the close runs once the event loop has started.
    if (close_requested) QTimer::singleShot(0, &window, [&window] { window.close(); });
    if (splash) {
        // The window is the context object, so this callback is dropped if the window is destroyed
        // first.
        QTimer::singleShot(350, &window, [&] {
            splash->finish(&window);
            splash.reset();
        });
    }
    window._force_maximized_window();
    // The maximized state is applied once now and again at 0, 100, 400 and 1200 ms after the loop
    // starts.
    for (int delay : {0, 100, 400, 1200})
        QTimer::singleShot(delay, &window, [&window] { window._force_maximized_window(); });
    if (hooks.window_shown) hooks.window_shown(window);
    // finish_player runs before window, splash, termination and app are destroyed, in that order.
    return finish_player(QApplication::exec());
}

int finish_player(int code) {
    // A task that ignores the cancellation must not keep the process alive after the window is
    // gone (the application object would wait for it without a bound).
    if (!finish_background_work(kDrainLimit)) {
        g_work_abandoned = true;
        // Only a normal end leaves at once. _Exit skips every destructor and exit handler, so
        // fflush first writes any buffered C streams. With a nonzero code the function returns
        // with the flag set; the scope then leaks the application and the caller must check
        // background_work_abandoned.
        if (code == 0) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    return code;
}

bool background_work_abandoned() { return g_work_abandoned; }

bool finish_background_work(std::chrono::milliseconds limit) {
    // Cancellation is requested before the drain, so tasks that honour it can finish within the
    // limit.
    shutdown::request();
    if (shutdown::drain_thread_pool(limit)) return true;
    app_log::warning("Tarefas em segundo plano ainda ativas ao fechar; encerrando sem esperar");
    return false;
}

}  // namespace zelvo
