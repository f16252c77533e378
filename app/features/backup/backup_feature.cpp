/*
 * Provides the backup dialog and the feature that opens it from a menu. BackupFeature::start adds
 * the menu action and sets started_. open runs a modal BackupDialog on the stack, translates it,
 * and checks restart_requested after exec returns. BackupDialog::create writes a ZIP through
 * backup::create_backup; restore replaces the data through backup::restore_backup, then marks the
 * restart and accepts. restart_app then launches the program again with its arguments, through an
 * injected starter or QProcess::startDetached, and closes the window.
 */
#include "features/backup/backup_feature.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/backup/backup.h"
#include "core/redact.h"

namespace zelvo {

namespace {

const QString kFilter = QStringLiteral("Backup ZELVO (*.zip)");

// Exception text goes through redact_text before it reaches a message box, just as paths do before
// they reach the log.
QString error_text(const std::exception& e) { return QString::fromStdString(redact_text(e.what())); }

}  // namespace

void restart_app(QWidget* window, const ProcessStarter& starter) {
    const QString program = QCoreApplication::applicationFilePath();
    // mid(1) drops the program path, which arguments() holds first, so only the remaining
    // arguments are passed on.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    try {
        // An injected starter replaces QProcess::startDetached. A false return is turned into an
        // exception, so both kinds of failure end in swallowed.
        const bool started = starter ? starter(program, arguments) : QProcess::startDetached(program, arguments);
        if (!started) throw std::runtime_error("o processo não pôde ser iniciado");
    } catch (...) {
        swallowed("reiniciar o app");
    }
    // The window is closed whether or not the new process started.
    if (window) window->close();
}

BackupDialog::BackupDialog(QWidget* parent, host::Clock& clock) : QDialog(parent), clock_(clock) {
    setWindowTitle(QStringLiteral("Backup e restauração"));
    resize(520, 300);
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("<b>Backup</b>: listas, favoritos, favoritos do PiP, perfis, histórico, pastas, "
                                            "controle parental, EPG, organização de grupos e configurações."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // The state of this box decides whether create_backup is asked to include the provider
    // password and the sync token.
    secrets_ = new QCheckBox(QStringLiteral("Incluir senha do provedor Xtream e token de sincronização"), this);
    secrets_->setToolTip(QStringLiteral("Sem isso, a senha precisa ser digitada de novo no outro PC."));
    column->addWidget(secrets_);
    auto* warning = new QLabel(QStringLiteral("⚠ O arquivo de backup contém as URLs das suas listas (que podem ter usuário "
                                              "e senha). Guarde-o em local seguro."),
                               this);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #FFB86B;"));
    column->addWidget(warning);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    create_ = new QPushButton(QStringLiteral("💾 Criar backup..."), this);
    restore_ = new QPushButton(QStringLiteral("♻ Restaurar backup..."), this);
    row->addWidget(create_);
    row->addWidget(restore_);
    column->addLayout(row);
    connect(create_, &QPushButton::clicked, this, &BackupDialog::create);
    connect(restore_, &QPushButton::clicked, this, &BackupDialog::restore);
}

void BackupDialog::create() {
    // The proposed file sits in the home folder and its name carries today's date from the
    // injected clock, in yyyy-MM-dd form.
    const QString proposed = QDir::home().filePath(QStringLiteral("ZELVO_Stream_Player_backup_") +
                                                   clock_.now().date().toString(QStringLiteral("yyyy-MM-dd")) +
                                                   QStringLiteral(".zip"));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Salvar backup"), proposed, kFilter);
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty()) return;
    try {
        const auto written = backup::create_backup(path.toStdString(), secrets_->isChecked());
        app_log::info("Backup criado: " + redact_text(written.string()));
        QMessageBox::information(this, QStringLiteral("Backup"), QStringLiteral("Backup criado:\n") + path);
    } catch (const std::exception& e) {
        app_log::log_exception(app_log::Level::Error, "Falha no backup", std::current_exception());
        QMessageBox::warning(this, QStringLiteral("Backup"),
                             QStringLiteral("Não foi possível criar o backup.\n\n") + error_text(e));
    }
}

void BackupDialog::restore() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Restaurar backup"), QDir::homePath(), kFilter);
    if (path.isEmpty()) return;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Restaurar"),
        QStringLiteral("Isto substitui listas, favoritos e configurações atuais pelos do backup.\n"
                       "O app será reiniciado. Continuar?"));
    if (answer != QMessageBox::Yes) return;
    std::vector<std::string> restored;
    try {
        // restore_backup returns the relative names of the restored files. On any exception the
        // dialog reports it and returns without requesting a restart.
        restored = backup::restore_backup(path.toStdString());
    } catch (const std::exception& e) {
        app_log::log_exception(app_log::Level::Error, "Falha ao restaurar", std::current_exception());
        QMessageBox::warning(this, QStringLiteral("Restaurar"),
                             QStringLiteral("Não foi possível restaurar.\n\n") + error_text(e));
        return;
    }
    std::string names;
    // Puts ", " only between entries; for example {"a", "b"} gives "a, b".
    for (const auto& rel : restored) names += (names.empty() ? "" : ", ") + rel;
    app_log::info("Backup restaurado (" + std::to_string(restored.size()) + " arquivos): " + names);
    QMessageBox::information(this, QStringLiteral("Restaurar"),
                             QString::number(restored.size()) + QStringLiteral(" arquivos restaurados. O app vai reiniciar."));
    // The restart itself happens in BackupFeature::open after exec returns, so the dialog is gone
    // before the app relaunches.
    restart_requested_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------------

BackupFeature::BackupFeature(host::WindowChrome& chrome, host::Jobs& jobs, host::Clock& clock,
                             host::Translator& translator, ProcessStarter starter)
    : Feature(QStringLiteral("backup")),
      chrome_(chrome),
      jobs_(jobs),
      clock_(clock),
      translator_(translator),
      starter_(std::move(starter)) {}

namespace {
// A function-local static that stays empty until set_default_starter fills it. An empty starter
// makes restart_app fall back to QProcess::startDetached.
ProcessStarter& default_starter() {
    static ProcessStarter starter;
    return starter;
}
}  // namespace

void BackupFeature::set_default_starter(ProcessStarter starter) { default_starter() = std::move(starter); }

void BackupFeature::start() {
    // The object name is set only when the chrome actually returned an action.
    if (auto* action = chrome_.add_menu_action(host::Menu::R33, QStringLiteral("💾 Backup e restauração..."),
                                               [this] { open(); }))
        action->setObjectName(QStringLiteral("action_backup"));
    started_ = true;
}

void BackupFeature::shutdown() { started_ = false; }

void BackupFeature::open() {
    // Opening is ignored before start, after shutdown, or while jobs report that the app is
    // closing.
    if (!started_ || jobs_.closing()) return;
    QWidget* window = chrome_.dialog_parent();
    BackupDialog dialog(window, clock_);
    translator_.translate_tree(&dialog);
    dialog.exec();
    if (dialog.restart_requested())
        restart_app(window ? window->window() : nullptr, starter_ ? starter_ : default_starter());
}

}  // namespace zelvo
