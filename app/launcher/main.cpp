// ZELVO_Start: the player's entry point. Crash capture, application identity, then the player;
// an abnormal end is reported in "startup_error.log" and an error box.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/storage.h"
#include "launcher/crash_capture.h"
#include "launcher/launcher.h"
#include "media/vlc_bootstrap.h"
#include "platform/app_identity.h"
#include "ui/main_window/main_window.h"
#include "ui/player_main.h"

namespace {

bool has_display() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    // A box nobody can see would wait forever.
    const auto platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
        return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           !platform.isEmpty();
#endif
}

void show_error_box(int& argc, char** argv, const QString& title, const QString& text) {
    if (!has_display()) {
        std::fprintf(stderr, "%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        return;
    }
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) own = std::make_unique<QApplication>(argc, argv);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const auto data = zelvo::storage::resolve_app_dir();
    std::error_code ignored;
    std::filesystem::create_directories(data, ignored);
    zelvo::crash_capture::install(data / zelvo::launcher::kFatalErrorFile);
    zelvo::platform::set_app_user_model_id(zelvo::APP_USER_MODEL_ID);

    zelvo::launcher::Options options;
    options.base_folder = zelvo::vlc_bootstrap::app_root();
    options.data_folder = data;
    options.run_player = [&] { return zelvo::run_player(argc, argv); };
    options.show_box = [&](const QString& title, const QString& text) { show_error_box(argc, argv, title, text); };
    zelvo::launcher::run(options);
    // The application object is gone here: nothing may ask Qt about its pool any more.
    if (zelvo::background_work_abandoned()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
