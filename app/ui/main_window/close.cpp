// Closing: the Close button (with the watchdog), the File menu, Ctrl+Q and the window's own close
// all run one orderly sequence, once.
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/app_log.h"
#include "core/shutdown.h"
#include "features/feature_list.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"

namespace zelvo {
namespace {

template <typename Fn>
void guarded(const char* step, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, std::string("Falha ao fechar: ") + step,
                               std::current_exception());
    }
}

}  // namespace

void MainWindow::request_app_close() {
    if (_closing) return;
    _closing = true;
    btn_close->setEnabled(false);
    btn_close->setText(_t(QStringLiteral("Fechando…")));
    statusBar()->showMessage(_t(QStringLiteral("Fechando ZELVO Stream Player…")));
    _start_close_watchdog();
    close();
}

void MainWindow::_start_close_watchdog() {
    const auto delay = std::chrono::milliseconds(close_watchdog_ms.load());
    // Touches no state: if a shut-down step hangs, the process still ends, and the log says so.
    // The line waits at most briefly for the log, in case the hanging step holds it.
    std::thread([delay] {
        std::this_thread::sleep_for(delay);
        app_log::set_thread_name("close-watchdog");
        app_log::log_within(app_log::Level::Warning, "Fechamento excedeu o tempo limite; encerrando o processo",
                            std::chrono::milliseconds(250));
        std::_Exit(0);
    }).detach();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (_close_sequence_done) {
        event->accept();
        return;
    }
    if (_close_sequence_started) {
        // A second request while the first one is still running (from processEvents below).
        event->ignore();
        return;
    }
    _close_sequence_started = true;
    _closing = true;
    _run_close_sequence();
    event->accept();
}

void MainWindow::_run_close_sequence() {
    QPointer<MainWindow> self(this);
    guarded("ocultar janela", [this] {
        hide();
        QCoreApplication::processEvents();
    });
    // Events ran above: the window may be gone or the sequence already finished.
    if (!self || _close_sequence_done) return;

    guarded("aviso de fechamento", [this] { emit host_->events().closing(); });
    host_->invalidate_all_tokens();
    ++job_tokens.main_list;
    ++job_tokens.pip_list;
    ++job_tokens.logo;
    ++job_tokens.channel_population;
    ++job_tokens.group_switch;
    _group_switch_in_progress = false;

    guarded("parar temporizadores", [this] { _stop_all_timers(); });
    guarded("recursos", [this] {
        if (features_) features_->shutdown_all();
    });
    if (!self || _close_sequence_done) return;
    guarded("salvar configuracoes", [this] {
        if (!_flush_stores()) app_log::error("Alteracoes nao salvas ao fechar");
    });

    guarded("tarefas em segundo plano", [this] {
        shutdown::request();
        if (thread_pool) thread_pool->clear();
        active_workers.clear();
    });
    guarded("motor de video", [this] { _release_engines(); });
    _close_sequence_done = true;
    QCoreApplication::quit();
}

void MainWindow::_stop_all_timers() {
    for (auto* timer : findChildren<QTimer*>()) timer->stop();
}

}  // namespace zelvo
