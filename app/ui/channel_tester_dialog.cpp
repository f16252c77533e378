/*
 * Builds the channel-test window and runs a channel_tester::Runner on a QThread. start_test
 * collects the chosen scope's addresses and shares the runner between the dialog and the thread.
 * Progress and finish callbacks reach the GUI thread as queued calls guarded by a QPointer. Close,
 * done() and destruction each go through stop_run_thread, which aborts the runner and waits for
 * the thread, detaching it if the wait runs out. A finished run and a cleared store both call
 * on_complete_.
 */
#include "ui/channel_tester_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "core/app_log.h"

namespace zelvo {

ChannelTesterDialog::ChannelTesterDialog(QWidget* owner, channel_tester::HealthStore& store, std::vector<Scope> scopes,
                                         std::function<void()> on_complete)
    : QDialog(owner), store_(store), scopes_(std::move(scopes)), on_complete_(std::move(on_complete)) {
    setWindowTitle(QStringLiteral("Teste de canais"));
    setModal(true);
    resize(560, 420);
    auto* col = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral(
        "<b>Verifica quais canais estão fora do ar.</b><br>Cada canal é aberto por poucos segundos.<br>"
        "<span style='color:#FFB347'>Atenção:</span> se sua conta permite só 1 conexão, pare o player principal "
        "antes de testar, senão o provedor pode derrubar a reprodução."));
    info->setWordWrap(true);
    info->setMaximumHeight(110);
    col->addWidget(info);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Testar:")));
    scope_combo = new QComboBox;
    for (const auto& scope : scopes_) scope_combo->addItem(scope.first);
    row->addWidget(scope_combo, 1);
    row->addWidget(new QLabel(QStringLiteral("Conexões:")));
    connections = new QSpinBox;
    // Between 1 and 6 simultaneous connections, 2 by default; the value is handed to the Runner at
    // start.
    connections->setRange(1, 6);
    connections->setValue(2);
    row->addWidget(connections);
    col->addLayout(row);
    progress_bar = new QProgressBar;
    col->addWidget(progress_bar);
    status_label = new QLabel(QStringLiteral("Pronto."));
    col->addWidget(status_label);
    hide_broken = new QCheckBox(QStringLiteral("Ocultar da lista os canais fora do ar"));
    col->addWidget(hide_broken);
    col->addStretch(1);
    auto* buttons = new QHBoxLayout;
    btn_start = new QPushButton(QStringLiteral("▶ Iniciar teste"));
    btn_cancel = new QPushButton(QStringLiteral("■ Cancelar"));
    btn_cancel->setEnabled(false);
    btn_clear = new QPushButton(QStringLiteral("Limpar resultados"));
    btn_close = new QPushButton(QStringLiteral("Fechar"));
    buttons->addWidget(btn_start);
    buttons->addWidget(btn_cancel);
    buttons->addWidget(btn_clear);
    buttons->addStretch(1);
    buttons->addWidget(btn_close);
    col->addLayout(buttons);
    connect(btn_start, &QPushButton::clicked, this, &ChannelTesterDialog::start_test);
    connect(btn_cancel, &QPushButton::clicked, this, &ChannelTesterDialog::cancel_test);
    connect(btn_clear, &QPushButton::clicked, this, &ChannelTesterDialog::clear_results);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::reject);
}

ChannelTesterDialog::~ChannelTesterDialog() { stop_run_thread(); }

bool ChannelTesterDialog::running() const { return thread_ && thread_->isRunning(); }

void ChannelTesterDialog::start_test() {
    if (running()) return;
    const int index = scope_combo->currentIndex();
    std::vector<std::string> urls;
    // The index is -1 when the combo is empty, and a scope may hold no function; both leave urls
    // empty. Empty addresses are dropped.
    if (index >= 0 && index < int(scopes_.size()) && scopes_[std::size_t(index)].second) {
        for (auto& url : scopes_[std::size_t(index)].second())
            if (!url.empty()) urls.push_back(std::move(url));
    }
    if (urls.empty()) {
        status_label->setText(QStringLiteral("Nenhum canal para testar neste escopo."));
        return;
    }
    const int count = int(urls.size());
    progress_bar->setRange(0, count);
    progress_bar->setValue(0);
    status_label->setText(QStringLiteral("Testando %1 canais...").arg(count));
    btn_start->setEnabled(false);
    btn_cancel->setEnabled(true);

    // Shared: runner_ lets cancel and abort reach it, and the thread lambda's copy keeps it alive
    // while run() executes.
    auto runner = std::make_shared<channel_tester::Runner>(std::move(urls), store_, connections->value(), probe_options);
    if (probe_override) runner->set_probe(probe_override);
    QPointer<ChannelTesterDialog> self(this);
    // The callbacks run on the run thread. The queued invoke on qApp moves the work to the GUI
    // thread, and self turns null if the dialog was destroyed meanwhile, so the update is dropped.
    runner->on_progress = [self](channel_tester::Progress p) {
        QMetaObject::invokeMethod(qApp, [self, p] {
            if (self) self->on_progress(p);
        }, Qt::QueuedConnection);
    };
    runner->on_finished = [self](int done, int failed) {
        QMetaObject::invokeMethod(qApp, [self, done, failed] {
            if (self) self->on_finished(done, failed);
        }, Qt::QueuedConnection);
    };
    runner_ = runner;
    // The thread holds the runner, so a thread left running past the close still has it.
    thread_ = QThread::create([runner] { runner->run(); });
    // As a child the thread is deleted with the dialog; stop_run_thread takes it back from the
    // dialog when it is still running.
    thread_->setParent(this);
    app_log::info("Teste de canais iniciado: " + std::to_string(count) + " canais");
    thread_->start();
}

void ChannelTesterDialog::on_progress(channel_tester::Progress p) {
    progress_bar->setValue(p.done);
    status_label->setText(QStringLiteral("%1/%2 testados • %3 fora do ar").arg(p.done).arg(p.total).arg(p.failed));
}

void ChannelTesterDialog::on_finished(int done, int failed) {
    btn_start->setEnabled(true);
    btn_cancel->setEnabled(false);
    status_label->setText(
        QStringLiteral("Concluído: %1 testados • %2 fora do ar (marcados com ⚠).").arg(done).arg(failed));
    app_log::info("Teste de canais concluido: " + std::to_string(done) + " testados, " + std::to_string(failed) +
                  " falhas");
    // The finish notice can arrive before run() has returned; waiting up to 2 s lets running()
    // report false before listeners react.
    if (thread_) thread_->wait(2000);
    emit test_finished(done, failed);
    if (on_complete_) on_complete_();
}

void ChannelTesterDialog::cancel_test() {
    if (!runner_) return;
    // The buttons are not reset here; on_finished resets them.
    runner_->cancel();
    status_label->setText(QStringLiteral("Cancelando..."));
}

void ChannelTesterDialog::clear_results() {
    store_.clear();
    status_label->setText(QStringLiteral("Resultados apagados."));
    // Called as after a finished run, since the stored results changed.
    if (on_complete_) on_complete_();
}

void ChannelTesterDialog::stop_run_thread() {
    if (runner_) runner_->abort();  // probes in flight end now and count as untested
    if (!thread_) return;
    // When the thread has already ended, wait returns at once and the thread stays a child to be
    // deleted with the dialog.
    if (!thread_->wait(15000)) {
        // Never destroy a running thread: let it finish on its own and delete itself then.
        app_log::warning("Teste de canais ainda em andamento ao fechar; encerrando em segundo plano");
        QThread* orphan = thread_;
        // Without a parent, destroying the dialog cannot delete the running QThread; deleteLater
        // on finished frees it instead.
        orphan->setParent(nullptr);
        connect(orphan, &QThread::finished, orphan, &QObject::deleteLater);
    }
    // Cleared in both cases, so a second call only repeats the abort.
    thread_ = nullptr;
}

void ChannelTesterDialog::done(int result) {
    // done() covers the Fechar button through reject(); closeEvent covers the window's own close.
    stop_run_thread();
    QDialog::done(result);
}

void ChannelTesterDialog::closeEvent(QCloseEvent* event) {
    stop_run_thread();
    QDialog::closeEvent(event);
}

}  // namespace zelvo
