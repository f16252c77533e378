/*
 * Lists the Bluetooth audio speakers that BluetoothManager reports and lets the user connect,
 * disconnect, pair, refresh and turn auto-switching on or off. The manager's speakers_changed
 * signal drives fill, which keeps a copy in shown_ whose order matches the list rows. selected
 * maps the current row back into that copy for the connect and disconnect actions. The manager's
 * status and pairing_changed signals update the status label and the pair button, and the
 * auto-switch checkbox reads and writes "bt_auto_switch" in the manager's settings store.
 */
#include "features/bluetooth/bluetooth_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings_store.h"
#include "features/bluetooth/bluetooth_manager.h"

namespace zelvo {

BluetoothDialog::BluetoothDialog(BluetoothManager& manager, QWidget* parent) : QDialog(parent), manager_(manager) {
    setObjectName(QStringLiteral("bluetooth_dialog"));
    setWindowTitle(QStringLiteral("Caixas e fones Bluetooth"));
    resize(560, 520);
    auto* v = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("🎧 <b>Bluetooth</b> — conecte uma caixa ou fone Bluetooth (Bose, JBL, "
                                             "Sony...) e o som do app sai por ela. O vídeo continua no PC."));
    header->setWordWrap(true);
    v->addWidget(header);
    // Created without a parent; adding it to the layout makes the dialog its owner.
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("bt_list"));
    v->addWidget(list_, 1);

    auto* row = new QHBoxLayout;
    auto* play = new QPushButton(QStringLiteral("▶ Conectar e tocar aqui"));
    play->setObjectName(QStringLiteral("bt_play"));
    auto* off = new QPushButton(QStringLiteral("Desconectar"));
    off->setObjectName(QStringLiteral("bt_disconnect"));
    pair_ = new QPushButton(QStringLiteral("+ Parear caixa nova..."));
    pair_->setObjectName(QStringLiteral("bt_pair"));
    pair_->setToolTip(QStringLiteral("Procura caixas por perto. Deixe a caixa em modo de pareamento (luz piscando)."));
    auto* again = new QPushButton(QStringLiteral("↻"));
    again->setObjectName(QStringLiteral("bt_refresh"));
    again->setToolTip(QStringLiteral("Atualizar a lista"));
    row->addWidget(play);
    row->addWidget(off);
    row->addWidget(pair_);
    row->addStretch(1);
    row->addWidget(again);
    v->addLayout(row);

    auto* automatic =
        new QCheckBox(QStringLiteral("Quando a última caixa usada ligar, mandar o som do app para ela sozinho"));
    automatic->setObjectName(QStringLiteral("bt_auto"));
    v->addWidget(automatic);

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("bt_status"));
    status_->setWordWrap(true);
    v->addWidget(status_);
    auto* note = new QLabel(QStringLiteral(
        "Dica: a caixa precisa estar pareada com este PC (use \"Parear caixa nova\" uma vez). Bluetooth tem um pequeno "
        "atraso natural; se a boca não bater com o som, ajuste em Áudio > Saída & Sincronia > Sincronia do som com a "
        "imagem."));
    note->setWordWrap(true);
    v->addWidget(note);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fechar"));
    close->setObjectName(QStringLiteral("bt_close"));
    bottom->addWidget(close);
    v->addLayout(bottom);

    connect(play, &QPushButton::clicked, this, &BluetoothDialog::act_connect);
    // Double-clicking a row does the same as the connect button.
    connect(list_, &QListWidget::itemDoubleClicked, this, &BluetoothDialog::act_connect);
    connect(off, &QPushButton::clicked, this, [this] {
        if (const auto* s = selected()) manager_.disconnect_speaker(*s);
    });
    connect(pair_, &QPushButton::clicked, this, [this] { manager_.pair_new(); });
    connect(again, &QPushButton::clicked, this, [this] { manager_.refresh(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(&manager_, &BluetoothManager::status, this, [this](const QString& text) { status_->setText(text); });
    connect(&manager_, &BluetoothManager::speakers_changed, this, &BluetoothDialog::fill);
    // The pair button stays disabled while the manager is searching for new devices.
    connect(&manager_, &BluetoothManager::pairing_changed, this, [this](bool searching) { pair_->setEnabled(!searching); });
    connect(automatic, &QCheckBox::toggled, this, [this](bool checked) {
        manager_.settings_store().set("bt_auto_switch", checked);
    });
    // A missing or non-boolean setting counts as on. The toggled connection already exists at this
    // point, so checking the box here writes true back to the store.
    const auto stored = manager_.settings_store().value("bt_auto_switch", true);
    automatic->setChecked(!stored.is_boolean() || stored.get<bool>());

    // Without manager support only a note is shown and no refresh is started.
    if (!manager_.available()) {
        status_->setText(QStringLiteral("Caixas Bluetooth funcionam no Windows 10/11."));
    } else {
        status_->setText(QStringLiteral("Procurando caixas Bluetooth pareadas..."));
        manager_.refresh();
    }
}

const bt::BtSpeaker* BluetoothDialog::selected() const {
    const int row = list_->currentRow();
    // Returns null when no row is current or the row lies past the end of shown_. The pointer
    // points into shown_ and stays valid only until the next fill replaces it.
    return row >= 0 && row < static_cast<int>(shown_.size()) ? &shown_[static_cast<std::size_t>(row)] : nullptr;
}

void BluetoothDialog::act_connect() {
    if (const auto* s = selected()) manager_.play_here(*s);
}

void BluetoothDialog::fill(const std::vector<bt::BtSpeaker>& speakers) {
    // shown_ is refilled in the same order as the list rows, so a row index maps straight to its
    // speaker.
    shown_ = speakers;
    list_->clear();
    const std::string current = manager_.current_device();
    for (const auto& s : speakers) {
        QString state;
        // Fresh devices are marked as needing pairing. A connected device is also tagged as the
        // app's output when its output_id matches the manager's current device.
        if (s.fresh) state = QStringLiteral("🔵 nova — clique em Conectar para parear");
        else if (s.connected())
            state = QStringLiteral("🟢 conectada") +
                    (s.output_id == current ? QStringLiteral(" — o som do app sai aqui") : QString());
        else state = QStringLiteral("⚪ desconectada");
        list_->addItem(QString::fromStdString(s.name) + QStringLiteral("     ") + state);
    }
    if (!speakers.empty()) {
        list_->setCurrentRow(0);
        // The count message replaces the status only when the status is empty or still shows the
        // initial searching text, so a message from the manager's status signal is kept.
        if (status_->text().isEmpty() || status_->text().startsWith(QLatin1String("Procurando")))
            status_->setText(QString::number(speakers.size()) +
                             QStringLiteral(" aparelho(s) Bluetooth de áudio pareado(s). Escolha um e clique em "
                                            "\"Conectar e tocar aqui\"."));
    } else if (!manager_.pairing()) {
        // With no speakers, this pairing hint is shown only when no pairing search is running.
        status_->setText(QStringLiteral("Nenhuma caixa Bluetooth pareada com este PC. Coloque a caixa em modo de "
                                        "pareamento e clique em \"+ Parear caixa nova...\"."));
    }
}

}  // namespace zelvo
