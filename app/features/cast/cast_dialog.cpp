/*
 * Shows a modal list of cast targets for a CastManager and keeps it in step with the manager's
 * found, lost, cast_changed and cast_failed signals. Rows are keyed by decoded device name, so
 * devices with the same name share one row that points at one item, and on_lost hands that row to
 * a same-named survivor before deleting it. Casting and stopping go through the manager, after
 * which refresh_status rewrites the status line and the stop button. A one-shot timer replaces the
 * status with advice if nothing has appeared after empty_hint_ms.
 */
#include "features/cast/cast_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/cast/cast_manager.h"

namespace zelvo::cast {

CastDialog::CastDialog(CastManager& manager, QWidget* parent) : QDialog(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("Transmitir para a TV (Chromecast)"));
    setModal(true);
    resize(460, 420);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("cast_status"));
    // Rich text because refresh_status bolds the device name. Every name inserted here is
    // HTML-escaped first.
    status_->setTextFormat(Qt::RichText);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("cast_devices"));
    layout->addWidget(list_, 1);
    auto* tip = new QLabel(QStringLiteral("O PC e a TV precisam estar na mesma rede. Canais em "
                                          "formatos que o Chromecast não aceita "
                                          "são convertidos pelo VLC (usa mais processador)."),
                           this);
    tip->setTextFormat(Qt::PlainText);
    tip->setWordWrap(true);
    layout->addWidget(tip);
    auto* buttons = new QHBoxLayout;
    cast_button_ = new QPushButton(QStringLiteral("📺 Transmitir"), this);
    stop_button_ = new QPushButton(QStringLiteral("■ Parar transmissão"), this);
    close_button_ = new QPushButton(QStringLiteral("Fechar"), this);
    cast_button_->setObjectName(QStringLiteral("cast_button"));
    stop_button_->setObjectName(QStringLiteral("cast_stop"));
    close_button_->setObjectName(QStringLiteral("cast_close"));
    buttons->addWidget(cast_button_);
    buttons->addWidget(stop_button_);
    buttons->addStretch(1);
    buttons->addWidget(close_button_);
    layout->addLayout(buttons);

    connect(cast_button_, &QPushButton::clicked, this, &CastDialog::cast_selected);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* row) {
        list_->setCurrentItem(row);
        cast_selected();
    });
    connect(stop_button_, &QPushButton::clicked, this, &CastDialog::stop_casting);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(&manager_, &CastManager::found, this, &CastDialog::on_found);
    connect(&manager_, &CastManager::lost, this, &CastDialog::on_lost);
    connect(&manager_, &CastManager::cast_changed, this, &CastDialog::refresh_status);
    // refresh_status runs first, so the failure text is what stays on screen.
    connect(&manager_, &CastManager::cast_failed, this, [this](const QString& text) {
        refresh_status();
        status_->setText(text.toHtmlEscaped());
    });

    // Devices announced before this window opened (libVLC announces each one once).
    for (const auto& item : manager_.devices()) on_found(item);
    // The result is not checked here; refresh_status reads discovery_unavailable() to report a
    // failure.
    manager_.start_discovery();
    refresh_status();
    hint_timer_.setSingleShot(true);
    connect(&hint_timer_, &QTimer::timeout, this, &CastDialog::show_hint);
    hint_timer_.start(manager_.timings().empty_hint_ms);
}

// Chooses the first matching state: unavailable discovery (unless a cast runs), then connecting,
// then casting, then searching.
void CastDialog::refresh_status() {
    QString text;
    if (manager_.discovery_unavailable() && !manager_.casting())
        text = QStringLiteral("A descoberta de dispositivos não está disponível neste VLC.");
    else if (manager_.connecting())
        text = QStringLiteral("Conectando a <b>") + manager_.cast_name().toHtmlEscaped() +
               QStringLiteral("</b>...");
    else if (manager_.casting())
        text = QStringLiteral("Transmitindo para: <b>") + manager_.cast_name().toHtmlEscaped() +
               QStringLiteral("</b>");
    else
        text = QStringLiteral("Procurando Chromecast / Android TV na rede...");
    status_->setText(text);
    // Stop works only while the manager reports a cast.
    stop_button_->setEnabled(manager_.casting());
}

void CastDialog::show_hint() {
    // Skipped when any row exists or a cast runs, so the hint never hides a device or the active
    // cast's name.
    if (list_->count() > 0 || manager_.casting()) return;
    status_->setText(
        QStringLiteral("Nenhum dispositivo encontrado. Confira se a TV está ligada e na mesma "
                       "rede, e se o firewall do Windows "
                       "permite o ZELVO Stream Player."));
}

void CastDialog::on_found(const media::RendererItem& item) {
    const QString name = CastManager::item_name(item);
    // A duplicate name keeps the first item. on_lost may later swap it for a survivor.
    if (rows_.contains(name)) return;
    auto* row = new QListWidgetItem(QStringLiteral("📺 ") + name, list_);
    row->setData(Qt::UserRole, name);
    rows_.emplace(name, std::make_pair(row, item));
    // The first row is preselected so the cast button works without a click.
    if (list_->count() == 1) {
        list_->setCurrentItem(row);
        refresh_status();
    }
}

void CastDialog::on_lost(const media::RendererItem& item) {
    const QString name = CastManager::item_name(item);
    auto it = rows_.find(name);
    // Only the item the row holds can remove it. Losing a same-named duplicate that the row does
    // not point at changes nothing.
    if (it == rows_.end() || !it->second.second.same_as(item)) return;
    // Another device of the same name still announced keeps the row.
    for (const auto& other : manager_.devices()) {
        if (CastManager::item_name(other) == name) {
            it->second.second = other;
            return;
        }
    }
    // Deleting a QListWidgetItem also removes it from the list.
    delete it->second.first;
    rows_.erase(it);
}

void CastDialog::cast_selected() {
    QListWidgetItem* row = list_->currentItem();
    if (!row) return;
    // Looked up by the name stored in UserRole, because the row text carries the emoji prefix.
    auto it = rows_.find(row->data(Qt::UserRole).toString());
    if (it == rows_.end()) return;
    QString error;
    // On failure the manager's error replaces the status, and no refresh follows.
    if (!manager_.cast_to(it->second.second, &error)) {
        status_->setText(QStringLiteral("Falha ao transmitir: ") + error.toHtmlEscaped());
        return;
    }
    refresh_status();
}

void CastDialog::stop_casting() {
    manager_.stop_cast();
    refresh_status();
}

}  // namespace zelvo::cast
