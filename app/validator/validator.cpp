/*
 * run drives a fixed sequence (header, file, HTTP, libVLC and Qt checks, the main window, the
 * planned checks, then shutdown) through one Runner that rewrites one Report. The first throw
 * leaves the sequence for the catch block, which writes the error and trace to the report and the
 * console. Session holds the application object and the window. Its release drops the window,
 * drains the pool if shutdown has not done so, and deletes deferred objects. It then destroys the
 * application object, or leaves it alive and sets the flag that work_left_running reads when
 * background tasks are still running.
 */
#include "validator/validator.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>
#include <vector>

#include "core/app_log.h"
#include "features/feature_list.h"
#include "media/handle_check.h"
#include "ui/error_text.h"
#include "ui/player_main.h"
#include "validator/check_plan.h"
#include "validator/checks.h"
#include "validator/console.h"
#include "validator/report.h"
#include "validator/runner.h"

namespace zelvo::validator {
namespace {

namespace fs = std::filesystem;

// Process-wide, so the caller can still read it after run returns; it is reset at the start of
// each run.
std::atomic<bool> g_work_left_running{false};

// What the validator built; released window first, application object last.
struct Session {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<MainWindow> window;
    FeatureList* features = nullptr;  // owned by the window
    // Default only; run overwrites it with options.pool_limit.
    std::chrono::milliseconds pool_limit{30000};
    std::optional<bool> pool_idle;  // set once the pool was drained

    // Each step has its own guard, so a failure in one never skips the next. features is cleared
    // first because the window it points into is about to go.
    void release() noexcept {
        features = nullptr;
        try {
            window.reset();
        } catch (...) {
            swallowed("janela do validador");
        }
        // Skipped when shut_down has already drained the pool, so the pool is not waited on twice.
        if (!pool_idle) {
            try {
                pool_idle = finish_background_work(pool_limit);
            } catch (...) {
                pool_idle = false;
            }
        }
        try {
            // Objects scheduled with deleteLater while the window was torn down are deleted here,
            // while the application object still exists.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } catch (...) {
            swallowed("objetos adiados do validador");
        }
        // The application object's destructor waits for the pool without a bound: with a task
        // still running it stays, and the process ends without exit's clean-up.
        if (*pool_idle) {
            app.reset();
        } else {
            // app.release() gives up ownership without running the destructor, and the flag tells
            // the caller that exit's clean-up must be bypassed.
            g_work_left_running = true;
            (void)app.release();
        }
    }
};

void build_window(Runner& runner, Session& session, const MainWindow::FeatureInstaller& install) {
    runner.step("janela principal");
    // Wraps either the supplied installer or install_features and keeps a raw pointer to the list
    // before ownership passes to the window.
    auto installer = [&session, &install](host::Host& host) {
        auto list = install ? install(host) : install_features(host);
        session.features = list.get();
        return list;
    };
    session.window = std::make_unique<MainWindow>(installer);
    session.window->show();
    // Lets the show be processed before isVisible is read.
    QCoreApplication::processEvents();
    const bool shown = session.window->isVisible();
    runner.check("MainWindow", shown,
                 shown ? session.window->windowTitle().toStdString() : "janela não visível");

    media::Player* player = session.window->host().playback.main_player();
    const auto instance = media::instance_answers(player);
    runner.check("VLC principal", instance.ok, instance.detail);
    const auto media_player = media::player_answers(player);
    runner.check("MediaPlayer principal", media_player.ok, media_player.detail);
    // Each feature that failed to start becomes its own failed check, so the first one ends the
    // run.
    if (session.features)
        for (const auto& failure : session.features->start_failures())
            runner.check("Recurso " + failure.feature, false, failure.error);
}

void run_planned_checks(Runner& runner, Session& session) {
    // A static empty list gives plan_checks a valid reference when no features were installed.
    static const std::vector<std::unique_ptr<Feature>> no_features;
    std::vector<Feature::NamedCheck> own{{QString::fromUtf8(LAME_CHECK), lame_check},
                                         {QString::fromUtf8(SECRETS_CHECK), secrets_check}};
    auto plan =
        plan_checks(session.features ? session.features->features() : no_features, std::move(own));
    for (auto& planned : plan) {
        const std::string name = planned.name.toStdString();
        runner.step(name);
        // This result stands when the planned entry has no run function: it fails with "sem
        // verificação".
        Feature::Check result{false, QStringLiteral("sem verificação")};
        try {
            if (planned.run) result = planned.run();
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Verificacao " + name,
                                   std::current_exception());
            result = {false, QString::fromStdString(describe_exception(std::current_exception()))};
        }
        // Warning entries go through warn, which never throws. Their detail is always
        // EFFECTS_WARNING, not the check's own text.
        if (planned.warning)
            runner.warn(name, result.ok, EFFECTS_WARNING);
        else
            runner.check(name, result.ok, result.detail.toStdString());
    }
}

// The window's orderly close (features in reverse order, players released), then the pool. The
// check fails with every cause found; the window and the application object are gone after it.
void shut_down(Runner& runner, Session& session) {
    // Causes are gathered instead of checked one by one, so a single Encerramento check reports
    // every problem found.
    runner.step("encerramento");
    std::vector<std::string> causes;
    try {
        host::PlaybackHost& playback = session.window->host().playback;
        // Either close() refusing or the window still being visible counts as a failure to close.
        if (!session.window->close() || session.window->isVisible())
            causes.emplace_back("a janela não fechou");
        if (playback.main_player()) causes.emplace_back("o player principal não foi liberado");
        if (session.features)
            for (const auto& failure : session.features->shutdown_failures())
                causes.push_back("recurso " + failure.feature + ": " + failure.error);
    } catch (...) {
        // An exception here still lets the pool drain and the session release below run.
        causes.push_back("erro ao fechar a janela: " +
                         describe_exception(std::current_exception()));
    }
    // The result is kept in the session, so release does not wait a second time.
    session.pool_idle = finish_background_work(session.pool_limit);
    if (!*session.pool_idle)
        causes.push_back(
            "tarefas em segundo plano ainda ativas após " +
            QString::number(double(session.pool_limit.count()) / 1000.0).toStdString() + " s");
    // Released before the check, so the window and application object are gone even when
    // Encerramento throws.
    session.release();
    std::string detail;
    // Joins the causes with "; ".
    for (const auto& cause : causes) detail += (detail.empty() ? "" : "; ") + cause;
    runner.check("Encerramento", causes.empty(), detail);
}

// Strips every trailing newline, since trace ends each of its lines with one.
std::string without_final_newline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

bool work_left_running() {
    return g_work_left_running;
}

int run(const Options& options) {
    // Clears a flag left by an earlier run in the same process.
    g_work_left_running = false;
    qputenv("ZELVO_VALIDATOR", "1");
    Console console(options.out ? *options.out : std::cout, options.err ? *options.err : std::cerr);
    const fs::path data = report_folder(options.base_folder);
    std::error_code ignored;
    // The error is ignored here; a missing folder shows up later as a report that could not be
    // written.
    fs::create_directories(data, ignored);
    Report report(data / REPORT_FILE);
    // A crash before the first check still leaves a report that says the run did not pass.
    report.write();
    Runner runner(console, report);
    Session session;
    session.pool_limit = options.pool_limit;
    // Stays null on success and decides the exit code at the end.
    std::exception_ptr error;
    try {
        runner.step("cabeçalho");
        console.line("=== ZELVO Stream Player FULL R41 validator ===");
        console.line("Runtime: C++ nativo (Qt 6 + libVLC 3)");
        console.line("Executable: " + path_text(options.executable));
        console.line("Base: " + path_text(options.base_folder));
        check_files(runner, options.base_folder);
        check_http(runner);
        check_libvlc(runner);
        check_qt(runner, options.argc, options.argv, session.app);
        build_window(runner, session, options.install_features);
        run_planned_checks(runner, session);
        shut_down(runner, session);
        // Reached only when every check passed, Encerramento included.
        report.set_ok(true);
        console.line("ZELVO FULL R41 VALIDATION: OK");
        app_log::info("Validacao do runtime: OK");
    } catch (...) {
        error = std::current_exception();
        // The catch site is recorded here, so the trace names run as the place the error was
        // caught.
        const std::string trace = runner.trace(error, std::source_location::current());
        report.set_ok(false);
        report.set_error(runner.representation(error), trace);
        report.write();
        console.line("");
        console.line("=== VALIDATION ERROR ===");
        console.line("TYPE: " + exception_type_name(error));
        console.line("MESSAGE: " + exception_message(error));
        console.line("TRACEBACK COMPLETO:");
        console.error_line(without_final_newline(trace));
        // A logging failure is swallowed so it cannot escape run.
        try {
            app_log::log_exception(app_log::Level::Error, "Validacao do runtime falhou", error);
        } catch (...) {
        }
        // On success shut_down has already released. This covers failures that happen before it.
        session.release();
    }
    // A final write on both paths; only its result decides which form of the report line is
    // printed.
    if (report.write())
        console.line("Detailed report: " + path_text(report.file()));
    else
        console.line("Detailed report: " + path_text(report.file()) +
                     " (não gravado: " + report.write_error() + ")");
    // Exit code 1 whenever any exception reached the catch, 0 otherwise.
    return error ? 1 : 0;
}

}  // namespace zelvo::validator
