/*
 * Three dialogs edit the provider account, the sync endpoint and the update manifest, and each
 * runs its buttons' network work through ProviderFeature::run on the pool. Every handler first
 * writes the edited fields into the feature's config and saves it. It then calls begin() to
 * disable the dialog's buttons and get a cancel token, which the worker lambda captures by value.
 * Both the done and failed callbacks return early once closed() is set; otherwise they show their
 * text and call finish() to re-enable the buttons and emit finished_work. Workers capture copies
 * of the config, a client pointer and the token, never the dialog itself.
 */
#include "features/provider/provider_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "features/provider/provider_feature.h"

namespace zelvo::provider_ui {
namespace fs = std::filesystem;

namespace {
// Converts a std::string for Qt widgets with QString::fromStdString.
QString q(const std::string& s) { return QString::fromStdString(s); }
// Reads a line edit's text trimmed by provider::trim; every store() uses it, except for the
// provider server URL, which goes through trim_base instead.
std::string s(const QLineEdit* edit) { return provider::trim(edit->text().toStdString()); }
}  // namespace

// ---- BusyDialog ----

BusyDialog::BusyDialog(ProviderFeature& feature, QWidget* parent) : QDialog(parent), feature_(feature) {}

// A dialog destroyed mid-transfer still signals its worker to stop; the worker holds its own copy
// of the shared token, so the token outlives this object.
BusyDialog::~BusyDialog() {
    if (cancel_) cancel_->cancel();
}

void BusyDialog::done(int result) {
    // Set before cancelling, so any result that still arrives on this thread is dropped by the
    // closed() checks in the callbacks.
    closed_ = true;
    if (cancel_) cancel_->cancel();  // the transfer ends; its result is dropped
    QDialog::done(result);
}

std::shared_ptr<http::CancelToken> BusyDialog::begin() {
    // begin() and finish() pair up: every callback path that does not return on closed() calls
    // finish(), which undoes these steps.
    busy_ = true;
    // Only buttons listed in buttons_ are disabled; UpdateDialog leaves its install button out of
    // this list and enables it itself.
    for (auto* b : buttons_) b->setEnabled(false);
    // A new token per transfer, so cancelling an old transfer can never reach the next one.
    cancel_ = std::make_shared<http::CancelToken>();
    return cancel_;
}

void BusyDialog::finish() {
    busy_ = false;
    // Dropping the token means a later close has nothing left to cancel; the finished worker keeps
    // its own copy.
    cancel_.reset();
    for (auto* b : buttons_) b->setEnabled(true);
    // Emitted after success and failure alike.
    emit finished_work();
}

// ---- ProviderDialog ----

ProviderDialog::ProviderDialog(ProviderFeature& feature, QWidget* parent) : BusyDialog(feature, parent) {
    setWindowTitle(QStringLiteral("Provedor / Xtream Codes"));
    resize(720, 500);
    auto* form = new QFormLayout;
    // The fields start from the feature's saved provider config, so reopening the dialog shows the
    // last stored values.
    server = new QLineEdit(q(feature_.provider.base_url));
    user = new QLineEdit(q(feature_.provider.username));
    password = new QLineEdit(q(feature_.provider.password));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Servidor:"), server);
    form->addRow(QStringLiteral("Usuário:"), user);
    form->addRow(QStringLiteral("Senha:"), password);
    status = new QPlainTextEdit;
    status->setReadOnly(true);
    test_button = new QPushButton(QStringLiteral("Testar"));
    import_button = new QPushButton(QStringLiteral("Importar Live + VOD"));
    series_button = new QPushButton(QStringLiteral("Listar séries"));
    // All three action buttons are listed so begin() disables them together; the layout row is
    // built from the same vector, which fixes their order.
    buttons_ = {test_button, import_button, series_button};
    auto* row = new QHBoxLayout;
    for (auto* b : buttons_) row->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(status, 1);
    layout->addLayout(row);
    connect(test_button, &QPushButton::clicked, this, &ProviderDialog::test);
    connect(import_button, &QPushButton::clicked, this, &ProviderDialog::import_list);
    connect(series_button, &QPushButton::clicked, this, &ProviderDialog::series);
}

void ProviderDialog::store() {
    // trim_base normalizes the server URL, and the result is written back into the field below so
    // the user sees exactly what was saved.
    feature_.provider.base_url = provider::trim_base(server->text().toStdString());
    feature_.provider.username = s(user);
    feature_.provider.password = s(password);
    server->setText(q(feature_.provider.base_url));
    // Saved before every transfer, so the file on disk matches the copy the worker is about to
    // use.
    feature_.save_provider();
}

void ProviderDialog::test() {
    store();
    // The buttons stay disabled until one of the two callbacks calls finish().
    auto cancel = begin();
    // Copied by value, so the pool thread never reads the feature's fields while the GUI thread
    // writes them.
    const auto cfg = feature_.provider;
    const http::Client* client = &feature_.client();
    feature_.run<std::string>(
        this,
        [client, cfg, cancel] {
            // The two empty arguments make the call without an action or extra parameters;
            // test_text turns the reply into the status text.
            return provider::test_text(provider::xtream_call(*client, cfg, {}, {}, provider::kTestBounds, cancel.get()));
        },
        [this](std::string& text) {
            // A closed dialog drops the result and skips finish(), since nothing is shown any
            // more.
            if (closed()) return;
            status->setPlainText(q(text));
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            status->setPlainText(error);
            finish();
        });
}

void ProviderDialog::series() {
    store();
    auto cancel = begin();
    const auto cfg = feature_.provider;
    const http::Client* client = &feature_.client();
    feature_.run<std::string>(
        this,
        [client, cfg, cancel] {
            // Same flow as test(), but with the get_series action and series_text formatting the
            // reply.
            return provider::series_text(
                provider::xtream_call(*client, cfg, "get_series", {}, provider::kSeriesBounds, cancel.get()));
        },
        [this](std::string& text) {
            if (closed()) return;
            status->setPlainText(q(text));
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            status->setPlainText(error);
            finish();
        });
}

void ProviderDialog::import_list() {
    store();
    // Shown before the transfer starts; it is later replaced by the count, a stale-list note or
    // the error.
    status->setPlainText(QStringLiteral("Importando..."));
    auto cancel = begin();
    const auto cfg = feature_.provider;
    const http::Client* client = &feature_.client();
    // A list chosen while this runs wins: the window refuses a stale token.
    const std::uint64_t token = feature_.channels().main_list_token();
    feature_.run<provider::ImportResult>(
        this, [client, cfg, cancel] { return provider::xtream_import_live_vod(*client, cfg, cancel.get()); },
        [this, token](provider::ImportResult& result) {
            if (closed()) return;
            // Counted before the move below empties result.channels.
            const std::size_t n = result.channels.size();
            // Wrapped in the same shared const vector type that channels() returns, so the window
            // can keep the list without copying it.
            auto list = std::make_shared<const std::vector<Channel>>(std::move(result.channels));
            // Returns false when another list became the main list after the token was taken; the
            // imported channels are then discarded.
            if (feature_.channels().show_unsaved_list(std::move(list), token)) {
                const QString text = QStringLiteral("Importados %1 itens.").arg(n);
                status->setPlainText(text);
                // Also shown in the main window's status line.
                feature_.chrome().show_status(text);
            } else {
                status->setPlainText(QStringLiteral("Outra lista foi carregada durante a importação."));
            }
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            // The full error goes to the log, already redacted by run(); the dialog shows only its
            // last 2500 characters.
            app_log::warning("Importacao do provedor falhou: " + error.toStdString());
            status->setPlainText(error.right(2500));
            finish();
        });
}

// ---- SyncDialog ----

SyncDialog::SyncDialog(ProviderFeature& feature, QWidget* parent) : BusyDialog(feature, parent) {
    setWindowTitle(QStringLiteral("Sincronização entre aparelhos"));
    resize(650, 340);
    auto* form = new QFormLayout;
    // Starts from the saved sync config, like the provider fields.
    endpoint = new QLineEdit(q(feature_.sync_config.endpoint));
    endpoint->setPlaceholderText(QStringLiteral("https://seu-servidor.exemplo/zelvo_sync.php"));
    token = new QLineEdit(q(feature_.sync_config.token));
    token->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Endpoint:"), endpoint);
    form->addRow(QStringLiteral("Token:"), token);
    line = new QLabel(QStringLiteral("Sincroniza perfis, favoritos, histórico e pastas entre Windows e PWA."));
    line->setWordWrap(true);
    upload_button = new QPushButton(QStringLiteral("↑ Enviar"));
    download_button = new QPushButton(QStringLiteral("↓ Baixar"));
    test_button = new QPushButton(QStringLiteral("Testar"));
    // Upload, download and test share one busy state, so only one sync transfer runs per dialog at
    // a time.
    buttons_ = {upload_button, download_button, test_button};
    auto* row = new QHBoxLayout;
    for (auto* b : buttons_) row->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(line);
    layout->addStretch(1);
    layout->addLayout(row);
    connect(upload_button, &QPushButton::clicked, this, &SyncDialog::upload);
    connect(download_button, &QPushButton::clicked, this, &SyncDialog::download);
    connect(test_button, &QPushButton::clicked, this, &SyncDialog::test);
}

void SyncDialog::store() {
    // Both endpoint and token are trimmed; unlike the provider URL, the endpoint gets no other
    // normalization.
    feature_.sync_config.endpoint = s(endpoint);
    feature_.sync_config.token = s(token);
    feature_.save_sync_config();
}

void SyncDialog::upload() {
    store();
    // Runs on the GUI thread before the worker starts, so whatever the hook writes into the suite
    // folder is on disk before sync_payload reads it on the pool.
    if (feature_.before_upload) feature_.before_upload();
    auto cancel = begin();
    const auto cfg = feature_.sync_config;
    const http::Client* client = &feature_.client();
    // Only the folder path is copied into the worker, so the pool thread touches files, not the
    // feature.
    const fs::path dir = feature_.suite_dir();
    feature_.run<bool>(
        this,
        [client, cfg, dir, cancel] {
            const provider::json payload = provider::sync_payload(dir);
            provider::sync_request(*client, cfg, "POST", &payload, cancel.get());
            // The value carries nothing; reaching it means sync_request returned for the POST.
            return true;
        },
        [this](bool&) {
            if (closed()) return;
            line->setText(QStringLiteral("Dados enviados com sucesso."));
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            line->setText(QStringLiteral("Falha: ") + error);
            finish();
        });
}

void SyncDialog::download() {
    store();
    auto cancel = begin();
    const auto cfg = feature_.sync_config;
    const http::Client* client = &feature_.client();
    // Fetched on the pool; written here, so the profiles feature reads the files right after.
    feature_.run<provider::json>(
        this, [client, cfg, cancel] { return provider::sync_request(*client, cfg, "GET", nullptr, cancel.get()); },
        [this](provider::json& response) {
            if (closed()) return;
            try {
                // Returns false when the response holds no data; after_download then does not run,
                // so the profiles feature does not reload unchanged state.
                if (provider::apply_sync_data(feature_.suite_dir(), response)) {
                    if (feature_.after_download) feature_.after_download();
                    line->setText(QStringLiteral("Dados baixados e aplicados."));
                } else {
                    line->setText(QStringLiteral("Servidor sem dados."));
                }
            } catch (const std::exception& e) {
                // apply_sync_data runs on the GUI thread, outside run()'s redaction, so its
                // exception text is redacted here before it is shown.
                line->setText(QStringLiteral("Falha: ") + q(redact_text(e.what())));
            }
            // Reached after both branches and the catch, so the buttons come back even when
            // applying failed.
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            line->setText(QStringLiteral("Falha: ") + error);
            finish();
        });
}

void SyncDialog::test() {
    store();
    auto cancel = begin();
    const auto cfg = feature_.sync_config;
    const http::Client* client = &feature_.client();
    feature_.run<bool>(
        this,
        [client, cfg, cancel] {
            // Same GET as download(), but the response is discarded and nothing is written; only
            // whether the request completes matters.
            provider::sync_request(*client, cfg, "GET", nullptr, cancel.get());
            return true;
        },
        [this](bool&) {
            if (closed()) return;
            line->setText(QStringLiteral("Endpoint respondeu corretamente."));
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            line->setText(QStringLiteral("Falha: ") + error);
            finish();
        });
}

// ---- UpdateDialog ----

UpdateDialog::UpdateDialog(ProviderFeature& feature, QWidget* parent) : BusyDialog(feature, parent) {
    setWindowTitle(QStringLiteral("Atualização automática"));
    resize(650, 360);
    auto* form = new QFormLayout;
    url = new QLineEdit(q(feature_.update_config.manifest_url));
    url->setPlaceholderText(QStringLiteral("https://seu-servidor.exemplo/zelvo-update.json"));
    form->addRow(QStringLiteral("Manifest URL:"), url);
    auto_check = new QCheckBox(QStringLiteral("Verificar automaticamente ao iniciar"));
    auto_check->setChecked(feature_.update_config.auto_check);
    status = new QPlainTextEdit;
    status->setReadOnly(true);
    check_button = new QPushButton(QStringLiteral("Verificar e baixar"));
    install_button = new QPushButton(QStringLiteral("⬆ Instalar agora"));
    // Only the check button is in buttons_; finish() would otherwise re-enable install even when
    // no installer is ready.
    buttons_ = {check_button};
    // Enabled at open when an earlier check already left an installer ready.
    install_button->setEnabled(feature_.update_ready.has_value());
    auto* row = new QHBoxLayout;
    row->addWidget(check_button);
    row->addWidget(install_button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(auto_check);
    layout->addWidget(status, 1);
    layout->addLayout(row);
    connect(check_button, &QPushButton::clicked, this, &UpdateDialog::check);
    connect(install_button, &QPushButton::clicked, this, &UpdateDialog::install);
}

void UpdateDialog::check() {
    // There is no store() here; the URL and the auto-check flag are saved directly before the
    // check.
    feature_.update_config.manifest_url = s(url);
    feature_.update_config.auto_check = auto_check->isChecked();
    feature_.save_update_config();
    auto cancel = begin();
    // Disabled during the check, because its result replaces update_ready.
    install_button->setEnabled(false);
    // Read after saving, so the worker gets the trimmed URL.
    const std::string manifest = feature_.update_config.manifest_url;
    const fs::path dir = feature_.updates_dir();
    const http::Client* client = &feature_.client();
    feature_.run<provider::UpdateCheck>(
        this, [client, manifest, dir, cancel] { return provider::check_update(*client, manifest, dir, true, cancel.get()); },
        [this](provider::UpdateCheck& r) {
            if (closed()) return;
            status->setPlainText(q(r.text));
            // The result replaces update_ready, so a check that finds no installer also clears one
            // found earlier.
            feature_.update_ready = r.ready;
            install_button->setEnabled(feature_.update_ready.has_value());
            finish();
        },
        [this](const QString& error) {
            if (closed()) return;
            status->setPlainText(QStringLiteral("Falha: ") + error);
            // On failure update_ready is kept, so an installer found earlier can still be
            // installed.
            install_button->setEnabled(feature_.update_ready.has_value());
            finish();
        });
}

void UpdateDialog::install() {
    // On success the feature closes the main window shortly afterwards, so this dialog does
    // nothing more.
    if (feature_.install_update()) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Atualização"),
                                QStringLiteral("Não foi possível iniciar o instalador."), QMessageBox::Ok, this);
    // Deleted on close and tracked in last_box so shutdown() can close it; open() shows it without
    // blocking.
    box->setAttribute(Qt::WA_DeleteOnClose);
    feature_.last_box = box;
    box->open();
}

}  // namespace zelvo::provider_ui
