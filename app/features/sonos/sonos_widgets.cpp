/*
 * Builds the Qt controls for the speaker feature: a delay control, a small volume pill, the
 * speaker-choosing dialog and a card for the output tab. Each one takes its starting values from
 * the manager's settings store through helpers that fall back and clamp when a saved value is
 * missing or malformed. Each writes the user's changes back to that store and calls the manager
 * for anything that must reach the speakers. They follow the manager's playing_changed, status,
 * diag, groups_found and sync_measured signals to stay current. Single-shot timers debounce slider
 * moves, so flushes and speaker calls happen once the user pauses.
 */
#include "features/sonos/sonos_widgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/settings_store.h"
#include "features/sonos/sonos_manager.h"

namespace zelvo {



namespace {

// A saved value that is not a number (string, null, object) gives the fallback; a number is
// truncated toward zero and then clamped, and so is the fallback. Example: saved 130.7 with range
// 0..100 becomes 130, then 100.
int saved_int(SonosManager& m, const char* key, int fallback, int lo, int hi) {
    const json v = m.settings().value(key, fallback);
    return std::clamp(v.is_number() ? static_cast<int>(v.get<double>()) : fallback, lo, hi);
}

// Only a real JSON boolean counts; a stored 1 or "true" string yields the fallback.
bool saved_bool(SonosManager& m, const char* key, bool fallback) {
    const json v = m.settings().value(key, fallback);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

// Keeps the saved order and skips entries that are not strings; a missing or non-array value gives
// an empty list, which the dialog and the card treat as "nothing chosen yet".
QStringList saved_ids(SonosManager& m) {
    QStringList out;
    const json v = m.settings().value("sonos_selected", json::array());
    if (v.is_array())
        for (const auto& item : v)
            if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    return out;
}

// The range is set before the value so the starting value is clamped to this range rather than to
// the slider's default one.
QSlider* make_slider(int lo, int hi, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

}  // namespace

// ---- delay control ----

SonosSyncControl::SonosSyncControl(SonosManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    auto* col = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Atraso do Sonos:"), this));
    // The slider starts at the manager's current delay; its single step of 50 ms matches the small
    // step buttons.
    slider_ = make_slider(0, sonos::MAX_SYNC_MS, manager.sync_ms(), this);
    slider_->setSingleStep(50);
    slider_->setPageStep(250);
    row->addWidget(slider_, 1);
    value_ = new QLabel(SonosManager::secs(manager.sync_ms()), this);
    row->addWidget(value_);
    col->addLayout(row);
    auto* buttons = new QHBoxLayout;
    // Each button moves the slider by its delta, and the slider clamps to 0..MAX_SYNC_MS. Example:
    // at 100 ms, "−0,25 s" lands at 0, not −150. The pairs go into steps_ so step_button can find
    // a button by its delta.
    for (auto [text, delta] : {std::pair{"−0,25 s", -250}, {"−0,05 s", -50}, {"+0,05 s", 50}, {"+0,25 s", 250}}) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        // A plain int copy, so the lambda captures an ordinary variable instead of the loop's
        // structured binding.
        const int d = delta;
        connect(b, &QPushButton::clicked, this, [this, d] { slider_->setValue(slider_->value() + d); });
        steps_.emplace_back(d, b);
        buttons->addWidget(b);
    }
    measure_ = new QPushButton(QStringLiteral("⟲ Medir agora"), this);
    measure_->setToolTip(QStringLiteral("Mede o atraso real das caixas e iguala a imagem (com o Sonos tocando)."));
    // Measuring needs the speakers to be playing; the playing_changed connection at the end keeps
    // this in step afterwards.
    measure_->setEnabled(manager.active());
    connect(measure_, &QPushButton::clicked, this, [this] { manager_.calibrate(); });
    buttons->addWidget(measure_);
    col->addLayout(buttons);
    auto_ = new QCheckBox(QStringLiteral("Medir e ajustar sozinho sempre que começar a tocar"), this);
    // Auto-measure is on when nothing has been saved.
    auto_->setChecked(saved_bool(manager, "sonos_sync_auto", true));
    connect(auto_, &QCheckBox::toggled, this, [this](bool on) {
        manager_.settings().set("sonos_sync_auto", on);
        manager_.settings().flush();
    });
    col->addWidget(auto_);
    auto* hint = new QLabel(QStringLiteral("A boca aparece antes do som? Aumente. O som vem antes da boca? Diminua."), this);
    hint->setWordWrap(true);
    col->addWidget(hint);

    // Every slider change restarts this 500 ms timer, so a drag across many values sends a single
    // set_sync with the final one.
    commit_.setSingleShot(true);
    commit_.setInterval(500);
    connect(&commit_, &QTimer::timeout, this, [this] { manager_.set_sync(slider_->value()); });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        value_->setText(SonosManager::secs(v));
        commit_.start();
    });
    connect(&manager, &SonosManager::sync_measured, this, [this](int ms) {
        // Blocking valueChanged keeps a measured value from restarting commit_ and being sent back
        // through set_sync; the label is therefore updated by hand.
        const QSignalBlocker block(slider_);
        slider_->setValue(ms);
        value_->setText(SonosManager::secs(ms));
    });
    connect(&manager, &SonosManager::playing_changed, this, [this](bool on) { measure_->setEnabled(on); });
}

// Returns nullptr for any delta other than the four button steps.
QPushButton* SonosSyncControl::step_button(int delta_ms) const {
    for (const auto& [d, b] : steps_)
        if (d == delta_ms) return b;
    return nullptr;
}

// Sends a pending debounced value at once. Does nothing when the timer is idle, so no set_sync is
// sent if the slider has not moved since the last send.
void SonosSyncControl::commit() {
    if (!commit_.isActive()) return;
    commit_.stop();
    manager_.set_sync(slider_->value());
}

// ---- pill ----

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Emits only for a left-button release inside the label, so pressing and then dragging off the
    // label does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

SonosVolumeWidget::SonosVolumeWidget(SonosManager& manager, QWidget* parent) : QFrame(parent), manager_(manager) {
    setObjectName(QStringLiteral("sonosVolFrame"));
    setMinimumWidth(176);
    setMaximumWidth(210);
    setMaximumHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    label_ = new ClickLabel(QStringLiteral("SONOS"), this);
    label_->setFixedSize(64, 20);
    row->addWidget(label_);
    // The pill starts from the saved volume, or 30 when none is saved.
    slider_ = make_slider(0, 100, saved_int(manager, "sonos_volume", 30, 0, 100), this);
    slider_->setMinimumWidth(58);
    slider_->setObjectName(QStringLiteral("sonos_volume_slider"));
    slider_->setAccessibleName(QStringLiteral("Volume das caixas Sonos"));
    row->addWidget(slider_, 1);
    percent_ = new QLabel(QStringLiteral("%1%").arg(slider_->value()), this);
    percent_->setFixedWidth(36);
    percent_->setToolTip(QStringLiteral("Volume das caixas Sonos — gire a roda do mouse aqui para mudar"));
    row->addWidget(percent_);
    // Each slider change stores the value in the settings at once, but flushing and sending to the
    // speakers wait until 350 ms after the last change. When idle the value is only stored, ready
    // for the next play.
    save_.setSingleShot(true);
    save_.setInterval(350);
    connect(&save_, &QTimer::timeout, this, [this] {
        manager_.settings().flush();
        if (manager_.active()) manager_.set_volume(slider_->value());
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        percent_->setText(QStringLiteral("%1%").arg(v));
        manager_.settings().set("sonos_volume", v);
        save_.start();
    });
    connect(label_, &ClickLabel::clicked, this, [this] { manager_.open_dialog(); });
    connect(&manager, &SonosManager::playing_changed, this, [this](bool on) { refresh(on); });
    refresh(manager.active());
}

// Only the label's text, colours and tooltips change; the slider stays enabled whether or not the
// speakers play.
void SonosVolumeWidget::refresh(bool playing) {
    if (playing) {
        label_->setText(QStringLiteral("● SONOS"));
        label_->setStyleSheet(QStringLiteral("color:#7DE7FF;background:rgba(125,231,255,0.18);border-radius:8px;"));
        label_->setToolTip(QStringLiteral("Sonos tocando — clique para escolher caixas, parar ou ajustar"));
        slider_->setToolTip(QStringLiteral("Volume das caixas Sonos"));
    } else {
        label_->setText(QStringLiteral("SONOS"));
        label_->setStyleSheet(QStringLiteral("color:#6E8EA0;background:transparent;"));
        label_->setToolTip(QStringLiteral("Clique para escolher as caixas Sonos e tocar"));
        slider_->setToolTip(QStringLiteral("Volume das caixas Sonos (vale na próxima vez que tocar)"));
    }
}

// For volume changes that come from elsewhere: with signals blocked, this neither writes the
// setting nor starts save_, so nothing is sent back to the speakers. The percent text is read back
// from the slider after clamping.
void SonosVolumeWidget::set_volume_display(int volume) {
    const QSignalBlocker block(slider_);
    slider_->setValue(std::clamp(volume, 0, 100));
    percent_->setText(QStringLiteral("%1%").arg(slider_->value()));
}

// Compact mode hides the slider and narrows the frame; the mouse wheel over the frame still
// changes the volume.
void SonosVolumeWidget::set_compact(bool compact) {
    compact_ = compact;
    slider_->setVisible(!compact);
    setMinimumWidth(compact ? 112 : 176);
    setMaximumWidth(compact ? 120 : 210);
}

void SonosVolumeWidget::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units, and each notch moves the volume by 2. Example: a delta
    // of 240 gives 2 notches, so 30 becomes 34. Finer deltas under 120, such as 60, give 0 notches
    // and are passed on to QFrame. The change goes through setValue, so it is stored and debounced
    // exactly like a drag.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return QFrame::wheelEvent(event);
    slider_->setValue(std::clamp(slider_->value() + 2 * notches, 0, 100));
    event->accept();
}

// ---- speaker window ----

SonosDialog::SonosDialog(SonosManager& manager, QWidget* parent) : QDialog(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("Tocar no Sonos"));
    resize(600, 680);
    auto* col = new QVBoxLayout(this);
    auto* header = new QLabel(
        QStringLiteral("🔊 <b>Sonos</b> — o som do app (com equalizador e efeitos) toca nas caixas escolhidas como "
                       "uma rádio ao vivo. O vídeo continua no PC e a troca de canal é automática."),
        this);
    header->setWordWrap(true);
    col->addWidget(header);
    list_ = new QListWidget(this);
    col->addWidget(list_, 1);

    auto* tools = new QHBoxLayout;
    // Creates, connects and lays out a button, returning it so the play and stop buttons can be
    // kept as members.
    auto add = [this](QBoxLayout* row, const QString& text, auto fn) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, fn);
        row->addWidget(b);
        return b;
    };
    add(tools, QStringLiteral("↻ Procurar caixas"), [this] { manager_.discover(); });
    // The text is trimmed; a cancelled or blank entry is ignored, and the address is not checked
    // here.
    add(tools, QStringLiteral("+ Adicionar por IP"), [this] {
        bool ok = false;
        const QString ip = QInputDialog::getText(this, QStringLiteral("Adicionar Sonos"),
                                                 QStringLiteral("IP da caixa Sonos (ex.: 192.168.0.25):"),
                                                 QLineEdit::Normal, {}, &ok);
        if (ok && !ip.trimmed().isEmpty()) manager_.add_ip(ip.trimmed());
    });
    // Only ticks the boxes; nothing is saved or played until the play button is pressed.
    add(tools, QStringLiteral("Marcar todas (festa)"), [this] {
        for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
    });
    tools->addStretch(1);
    // No firewall rule is needed on this system: the button says so and stays off.
    firewall_ = new QPushButton(QStringLiteral("🛡 Firewall liberado"), this);
    firewall_->setToolTip(QStringLiteral("Permite que as caixas Sonos busquem o som neste PC (o Windows pede confirmação)."));
    // Always disabled; its click is never connected.
    firewall_->setEnabled(false);
    tools->addWidget(firewall_);
    col->addLayout(tools);

    auto* sound = new QGroupBox(QStringLiteral("Som das caixas"), this);
    auto* grid = new QVBoxLayout(sound);
    auto labelled = [&](const QString& text, QSlider* s) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(text, sound));
        row->addWidget(s, 1);
        grid->addLayout(row);
    };
    volume_ = make_slider(0, 100, saved_int(manager, "sonos_volume", 30, 0, 100), sound);
    bass_ = make_slider(-10, 10, saved_int(manager, "sonos_bass", 0, -10, 10), sound);
    treble_ = make_slider(-10, 10, saved_int(manager, "sonos_treble", 0, -10, 10), sound);
    labelled(QStringLiteral("Volume"), volume_);
    labelled(QStringLiteral("Graves"), bass_);
    labelled(QStringLiteral("Agudos"), treble_);
    loudness_ = new QCheckBox(QStringLiteral("Loudness"), sound);
    loudness_->setChecked(saved_bool(manager, "sonos_loudness", true));
    grid->addWidget(loudness_);
    col->addWidget(sound);
    // Saves every setting, ticks and volume included, then sends all three tone values, but only
    // while the speakers are playing.
    auto send_tone = [this] {
        save();
        if (manager_.active()) manager_.set_tone(bass_->value(), treble_->value(), loudness_->isChecked());
    };
    // Volume is sent when the handle is released, not while dragging, unlike the pill.
    connect(volume_, &QSlider::sliderReleased, this, [this] {
        save();
        if (manager_.active()) manager_.set_volume(volume_->value());
    });
    connect(bass_, &QSlider::sliderReleased, this, send_tone);
    connect(treble_, &QSlider::sliderReleased, this, send_tone);
    connect(loudness_, &QCheckBox::toggled, this, send_tone);

    auto* sync_box = new QGroupBox(QStringLiteral("Sincronia imagem × som"), this);
    auto* sync_col = new QVBoxLayout(sync_box);
    sync_ = new SonosSyncControl(manager, sync_box);
    sync_col->addWidget(sync_);
    col->addWidget(sync_box);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    col->addWidget(status_);
    diag_ = new QLabel(this);
    diag_->setStyleSheet(QStringLiteral("font-size:10px;color:#8aa;"));
    col->addWidget(diag_);
    auto* note = new QLabel(
        QStringLiteral("Dica: o Sonos toca com alguns segundos de atraso; o app atrasa a imagem na mesma medida "
                       "(medida automática ao tocar). Trocar de canal fica um pouco mais lento enquanto o Sonos toca. "
                       "O PC precisa estar na mesma rede do Sonos. Se as caixas aparecem mas não tocam, use "
                       "\"Liberar no Firewall\"."),
        this);
    note->setWordWrap(true);
    col->addWidget(note);

    auto* bottom = new QHBoxLayout;
    play_ = add(bottom, QStringLiteral("▶ Tocar no Sonos"), [this] { play(); });
    stop_ = add(bottom, QStringLiteral("■ Parar e voltar para o PC"), [this] { manager_.stop(); });
    bottom->addStretch(1);
    add(bottom, QStringLiteral("Fechar"), [this] { accept(); });
    col->addLayout(bottom);

    connect(&manager, &SonosManager::status, this, [this](const QString& t) { status_->setText(t); });
    connect(&manager, &SonosManager::diag, this, [this](const QString& t) { diag_->setText(t); });
    connect(&manager, &SonosManager::groups_found, this, [this] { show_groups(); });
    connect(&manager, &SonosManager::playing_changed, this, [this] { refresh_state(); });
    // When the window closes, a delay change still waiting on its timer is applied instead of
    // being dropped with the window.
    connect(this, &QDialog::finished, this, [this] { sync_->commit(); });

    refresh_state();
    // Missing components: play is disabled and no search starts. Known groups are shown at once;
    // otherwise a search is queued with a zero timer, so it runs from the event loop after the
    // constructor returns.
    if (!manager.available()) {
        status_->setText(QStringLiteral("Faltam componentes do Sonos (%1). Reinstale o ZELVO Stream Player.")
                             .arg(manager.missing()));
        play_->setEnabled(false);
    } else if (!manager.groups().empty()) {
        show_groups();
    } else {
        QTimer::singleShot(0, this, [this] { manager_.discover(); });
    }
}

// Matches the exact button text and returns the first match, or nullptr when no button has that
// text.
QPushButton* SonosDialog::button(const QString& text) const {
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void SonosDialog::refresh_state() {
    stop_->setEnabled(manager_.active());
    // The stream address is shown while playing and is not cleared on stop.
    if (manager_.active()) diag_->setText(QStringLiteral("Endereço: ") + manager_.url());
}

// Lists one row per member across all groups. member_names and member_ips are indexed alongside
// member_uids, so they must be at least as long. A box is ticked when its uid was saved, or when
// nothing is saved and exactly one speaker exists. Example: nothing saved and a single speaker
// means it is ticked; with two speakers neither is ticked.
void SonosDialog::show_groups() {
    const QStringList saved = saved_ids(manager_);
    std::size_t total = 0;
    for (const auto& g : manager_.groups()) total += g.member_uids.size();
    list_->clear();
    for (const auto& g : manager_.groups())
        for (std::size_t i = 0; i < g.member_uids.size(); ++i) {
            QString text = QString::fromStdString(g.member_names[i]) + QStringLiteral("   ·   ") +
                           QString::fromStdString(g.member_ips[i]);
            // The group name is added only for groups with more than one member.
            if (g.member_uids.size() > 1) text += QStringLiteral("   ·   grupo: ") + QString::fromStdString(g.name);
            auto* item = new QListWidgetItem(text, list_);
            const QString uid = QString::fromStdString(g.member_uids[i]);
            item->setData(Qt::UserRole, uid);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool tick = saved.contains(uid) || (saved.isEmpty() && total == 1);
            item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
        }
    if (list_->count() > 0)
        status_->setText(QStringLiteral("%1 caixa(s) Sonos encontrada(s). Marque onde tocar.").arg(list_->count()));
    else
        status_->setText(QStringLiteral(
            "Nenhuma caixa encontrada. Confira se o PC está no mesmo Wi-Fi/rede do Sonos, ou use \"Adicionar por IP\" "
            "(no app Sonos: Configurações > Sistema > Sobre o meu sistema)."));
}

// Orders the result with still-ticked saved ids first, in saved order, then newly ticked ones in
// list order. Example: saved [B, A] with A, B and C ticked gives [B, A, C].
QStringList SonosDialog::ticked() const {
    QStringList ticked;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) ticked << list_->item(i)->data(Qt::UserRole).toString();
    QStringList out;
    for (const auto& id : saved_ids(manager_))
        if (ticked.contains(id)) out << id;
    for (const auto& id : ticked)
        if (!out.contains(id)) out << id;
    return out;
}

// Writes the selection and the whole sound section, then flushes once.
void SonosDialog::save() {
    auto& s = manager_.settings();
    json ids = json::array();
    for (const auto& id : ticked()) ids.push_back(id.toStdString());
    s.set("sonos_selected", ids);
    s.set("sonos_volume", volume_->value());
    s.set("sonos_bass", bass_->value());
    s.set("sonos_treble", treble_->value());
    s.set("sonos_loudness", loudness_->isChecked());
    s.flush();
}

// Saves, then asks the manager to play on the ticked ids. Three seconds later, if playback became
// active, the saved volume and tone are re-read and sent. The timer's context is the manager, so
// this still runs after the dialog closes.
void SonosDialog::play() {
    save();
    manager_.play_on(ticked());
    QPointer<SonosDialog> self = this;
    QTimer::singleShot(3000, &manager_, [self, m = &manager_] {
        if (!m->active()) return;
        m->set_volume(saved_int(*m, "sonos_volume", 30, 0, 100));
        m->set_tone(saved_int(*m, "sonos_bass", 0, -10, 10), saved_int(*m, "sonos_treble", 0, -10, 10),
                    saved_bool(*m, "sonos_loudness", true));
    });
}

// ---- the output tab's card ----

SonosCard::SonosCard(SonosManager& manager, QWidget* parent) : QFrame(parent), manager_(manager) {
    setObjectName(QStringLiteral("sonosCard"));
    auto* box = new QGroupBox(QStringLiteral("🔊 Sonos — tocar o som do app nas caixas Sonos"), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    auto* col = new QVBoxLayout(box);
    state_ = new QLabel(box);
    state_->setWordWrap(true);
    col->addWidget(state_);
    auto* row = new QHBoxLayout;
    play_saved_ = new QPushButton(QStringLiteral("▶ Tocar nas caixas salvas"), box);
    play_saved_->setToolTip(QStringLiteral("Toca nas caixas marcadas da última vez (procura na rede se preciso)."));
    choose_ = new QPushButton(QStringLiteral("Escolher caixas..."), box);
    stop_ = new QPushButton(QStringLiteral("■ Parar Sonos"), box);
    row->addWidget(play_saved_);
    row->addWidget(choose_);
    row->addWidget(stop_);
    col->addLayout(row);
    auto* vol = new QHBoxLayout;
    vol->addWidget(new QLabel(QStringLiteral("Volume das caixas:"), box));
    volume_ = make_slider(0, 100, saved_int(manager, "sonos_volume", 30, 0, 100), box);
    vol->addWidget(volume_, 1);
    percent_ = new QLabel(QStringLiteral("%1%").arg(volume_->value()), box);
    vol->addWidget(percent_);
    col->addLayout(vol);
    sync_ = new SonosSyncControl(manager, box);
    col->addWidget(sync_);
    auto* tip = new QLabel(QStringLiteral("O equalizador e os efeitos desta janela também valem no Sonos. Enquanto o "
                                          "Sonos toca, a imagem é atrasada para bater com o som das caixas."),
                           box);
    tip->setWordWrap(true);
    col->addWidget(tip);

    // With nothing saved the dialog opens so the user can choose; the result of play_saved is not
    // used.
    connect(play_saved_, &QPushButton::clicked, this, [this] {
        if (saved_ids(manager_).isEmpty()) manager_.open_dialog();
        else manager_.play_saved();
    });
    // The card is refreshed right after the dialog is opened.
    connect(choose_, &QPushButton::clicked, this, [this] {
        manager_.open_dialog();
        refresh();
    });
    connect(stop_, &QPushButton::clicked, this, [this] { manager_.stop(); });
    save_.setSingleShot(true);
    save_.setInterval(400);
    connect(&save_, &QTimer::timeout, this, [this] { manager_.settings().flush(); });
    // The percent text follows the handle during a drag; the setting and the speakers are updated
    // only on release.
    connect(volume_, &QSlider::valueChanged, this, [this](int v) { percent_->setText(QStringLiteral("%1%").arg(v)); });
    // On release the volume is stored and sent through set_volume whether or not the speakers
    // play; the flush to disk waits 400 ms.
    connect(volume_, &QSlider::sliderReleased, this, [this] {
        manager_.settings().set("sonos_volume", volume_->value());
        save_.start();
        manager_.set_volume(volume_->value());
    });
    connect(&manager, &SonosManager::playing_changed, this, [this] { refresh(); });
    connect(&manager, &SonosManager::status, this, [this](const QString& t) { state_->setText(t); });
    refresh();
}

// Stop and volume are enabled only while playing. The style is cleared first so the playing colour
// does not stay after a stop. Example of the idle text: two saved ids add " 2 caixa(s) salva(s).".
void SonosCard::refresh() {
    const bool playing = manager_.active();
    stop_->setEnabled(playing);
    volume_->setEnabled(playing);
    state_->setStyleSheet(QString());
    if (playing) {
        state_->setText(QStringLiteral("<b>Tocando no Sonos: %1</b>").arg(manager_.leader_name().toHtmlEscaped()));
        state_->setStyleSheet(QStringLiteral("color:#7DE7FF;"));
    } else if (!manager_.available()) {
        state_->setText(QStringLiteral("Componentes do Sonos ausentes (%1). Reinstale o app.").arg(manager_.missing()));
        play_saved_->setEnabled(false);
    } else {
        const auto saved = saved_ids(manager_).size();
        state_->setText(QStringLiteral("Desligado — o som está saindo pelo PC.") +
                        (saved ? QStringLiteral(" %1 caixa(s) salva(s).").arg(saved)
                               : QStringLiteral(" Clique em \"Escolher caixas...\" na primeira vez.")));
    }
}

}  // namespace zelvo
