/*
 * Drives Bluetooth audio for the main player. A BluezAudio backend, created on first use, lists,
 * connects, disconnects and discovers devices over the bus, and its replies come back as signals
 * that this manager turns into speaker lists and user messages through status. A connection is
 * tracked in attempt_ and a disconnection in leaving_; each counts its pending per-path requests.
 * poll() ends an attempt once the link is up and an output matches, or when wait_ms runs out.
 * route_to() saves the chosen device id and hands it to the player, tick() runs the automatic
 * switch for the last speaker used, and most entry points return early once shut_ is set.
 */
#include "features/bluetooth/bluetooth_manager.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/settings_store.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/bluetooth/bluetooth_dialog.h"
#include "media/player.h"
#ifndef Q_OS_WIN
#include "platform/linux/bluez_audio.h"
#endif

namespace zelvo {

namespace {
// Said while the network speakers play. route_to then returns SonosHeld, and announce_route adds
// nothing for that case.
const QString kSonosHeld =
    QStringLiteral("O Sonos está tocando: a caixa Bluetooth será usada quando você parar o Sonos.");
}

// Only timers are wired here. backend() creates the bus backend the first time it is needed, and
// set_sonos_active can replace the default probe.
BluetoothManager::BluetoothManager(host::Host& host, AudioFxFeature* fx, Timings timings)
    : Feature(QStringLiteral("Bluetooth")), host_(host), fx_(fx), t_(timings) {
    // The network speakers publish their state elsewhere; without them nothing is playing there.
    sonos_active_ = [] { return false; };
    // poll_timer_ runs only between connect_speaker and end_attempt, and each timeout re-checks
    // the current attempt.
    poll_timer_.setInterval(t_.poll_ms);
    connect(&poll_timer_, &QTimer::timeout, this, &BluetoothManager::poll);
    // Started in start(), this timer drives tick() for the automatic switch for the manager's
    // whole life.
    switch_timer_.setInterval(t_.switch_ms);
    connect(&switch_timer_, &QTimer::timeout, this, &BluetoothManager::tick);
    // Single shot, and start() restarts a running timer, so disconnects that end within
    // refresh_after_ms of each other lead to a single re-listing.
    refresh_later_.setSingleShot(true);
    connect(&refresh_later_, &QTimer::timeout, this, &BluetoothManager::refresh);
}

BluetoothManager::~BluetoothManager() {
    // shutdown() guards itself with shut_, so an explicit earlier call turns this one into a
    // no-op.
    shutdown();
}

void BluetoothManager::start() {
    // add_menu_action may return null. The object name is set only on an action it actually
    // returns.
    if (auto* a = host_.chrome.add_menu_action(host::Menu::R33, QStringLiteral("🎧 Caixas e fones Bluetooth..."),
                                               [this] { open_dialog(); }))
        a->setObjectName(QStringLiteral("action_bluetooth"));
    // Every say() message also goes to the window chrome's status line.
    connect(this, &BluetoothManager::status, this, [this](const QString& text) { host_.chrome.show_status(text, 6000); });
    if (fx_)
        fx_->add_output_card([this](QWidget* parent) {
            // fx_ is a QPointer, so the lambda re-checks it and its controls each time before
            // refilling the device list.
            return make_output_card(parent, [fx = fx_] {
                if (fx && fx->controls()) fx->controls()->refill_devices();
            });
        });
    // Only the switch timer starts here; the poll timer waits for a connection attempt.
    switch_timer_.start();
}

void BluetoothManager::shutdown() {
    if (shut_) return;
    // Set before anything else so that handlers fired during the teardown below already see the
    // manager as shut.
    shut_ = true;
    poll_timer_.stop();
    switch_timer_.stop();
    refresh_later_.stop();
    // With no attempt or disconnection left, on_done ignores any reply that arrives later.
    attempt_.reset();
    leaving_.reset();
    // Rejecting ends the dialog's exec() loop inside open_dialog.
    if (dialog_) dialog_->reject();
#ifndef Q_OS_WIN
    if (bluez_) bluez_->shutdown();
#endif
}

bool BluetoothManager::available() const {
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

SettingsStore& BluetoothManager::settings() const {
    return host_.channels.settings();
}

QString BluetoothManager::last_speaker() const {
    // A stored value that is not a string counts as empty, which tick() treats as no last speaker.
    const auto v = settings().value("bt_last_speaker", "");
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

std::string BluetoothManager::current_device() const {
    // The empty string means the system default output.
    const auto v = settings().value("main_audio_device", "");
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::vector<bt::Output> BluetoothManager::outputs() const {
    // Devices with an empty id are skipped because the empty id already stands for the default.
    // With no player the list is empty.
    std::vector<bt::Output> out;
    if (auto* p = host_.playback.main_player())
        for (auto& d : p->audio_devices())
            if (!d.id.empty()) out.push_back({d.id, d.description});
    return out;
}

platform::BluezAudio* BluetoothManager::backend() {
#ifdef Q_OS_WIN
    return nullptr;
#else
    // The backend is never created after shutdown, so on Linux this returns null if it did not
    // exist by then. Every caller that dereferences the result checks shut_ first.
    if (!bluez_ && !shut_) {
        bluez_ = new platform::BluezAudio(t_.call_ms, t_.discovery_ms, this);
        connect(bluez_, &platform::BluezAudio::listed, this, [this](const std::vector<bt::Filter>& filters) {
            // Each listing is grouped against the player's current outputs and replaces speakers_
            // as a whole.
            speakers_ = bt::group_speakers(filters, outputs());
            emit speakers_changed(speakers_);
        });
        connect(bluez_, &platform::BluezAudio::list_failed, this, [this](const QString& error) {
            app_log::warning("Bluetooth: falha ao listar: " + error.toStdString());
            say(QStringLiteral("Não consegui ler as caixas Bluetooth: ") + error);
        });
        connect(bluez_, &platform::BluezAudio::done, this, &BluetoothManager::on_done);
        connect(bluez_, &platform::BluezAudio::changed, this, [this] {
            // Bus changes are re-listed only while someone is watching, that is, while the dialog
            // is open or discovery runs.
            if (dialog_ || pairing()) refresh();
        });
        connect(bluez_, &platform::BluezAudio::discovery_ended, this, [this](int found) {
            emit pairing_changed(false);
            // The "nothing found" hint needs three things: zero devices found, no listed speaker
            // marked fresh, and no running connection attempt.
            const bool fresh = std::any_of(speakers_.begin(), speakers_.end(), [](const auto& s) { return s.fresh; });
            if (found == 0 && !fresh && !attempt_ && !shut_)
                say(QStringLiteral("Nenhuma caixa nova apareceu. Deixe a caixa em modo de pareamento (luz piscando) "
                                   "e tente de novo."));
        });
    }
    return bluez_;
#endif
}

void BluetoothManager::say(const QString& text) {
    emit status(text);
}

void BluetoothManager::refresh() {
    if (shut_) return;
    if (!available()) {
        say(QStringLiteral("Caixas Bluetooth: disponível no Windows 10/11."));
        speakers_.clear();
        emit speakers_changed(speakers_);
        return;
    }
#ifndef Q_OS_WIN
    // Listing is asynchronous. The result arrives through the backend's listed or list_failed
    // signal.
    backend()->list();
#endif
}

BluetoothManager::RouteResult BluetoothManager::route_to(const std::string& id, const QString& label) {
    // The id is saved first. So even a held or failed route stays the chosen device, both for
    // tick()'s comparison via current_device() and for the output card.
    settings().set("main_audio_device", id);
    // While the network speakers play, the player is left untouched.
    if (sonos_active_()) {
        say(kSonosHeld);
        return {Routed::SonosHeld, {}};
    }
    auto* p = host_.playback.main_player();
    if (!p) {
        app_log::warning("Bluetooth: nenhum player para mudar a saida de som");
        return {Routed::Failed, QStringLiteral("o player ainda não foi criado")};
    }
    if (!p->set_audio_device(id)) {
        app_log::warning("Bluetooth: saida de som recusada: " + id);
        return {Routed::Failed, QStringLiteral("o player não tem saída de áudio agora")};
    }
    // The log label falls back to the id, and then to "padrao". For example, route_to("", "") logs
    // "padrao".
    const std::string shown = !label.isEmpty() ? label.toStdString() : !id.empty() ? id : std::string("padrao");
    app_log::info("Bluetooth: saida de som -> " + shown);
    return {Routed::Set, {}};
}

void BluetoothManager::announce_route(const RouteResult& r, const QString& name, const QString& moved) {
    // The moved message is said only on success. A failure names the speaker and the route's
    // error.
    if (r.how == Routed::Set) say(moved);
    else if (r.how == Routed::Failed)
        say(name + QStringLiteral(" conectada, mas não consegui mudar a saída de som: ") + r.error);
    // SonosHeld: its own message stands.
}

void BluetoothManager::connect_speaker(const bt::BtSpeaker& speaker) {
    // Only one attempt runs at a time. A second call while attempt_ is set is ignored.
    if (shut_ || attempt_ || !available()) return;
    const QString name = QString::fromStdString(speaker.name);
    // pending and accepted start at zero and are raised per path below. The last field records
    // whether the speaker came from discovery.
    attempt_ = Attempt{speaker, 0, 0, {}, {}, speaker.fresh};
    // Stored before the link exists, so tick() follows this speaker from now on even if the
    // attempt fails.
    settings().set("bt_last_speaker", speaker.name);
    say(QStringLiteral("Conectando ") + name + QStringLiteral("... (ligue a caixa, se estiver desligada)"));
    // The wait counts from sending the requests: one that never returns still ends the attempt.
    attempt_->since.start();
    poll_timer_.start();
#ifndef Q_OS_WIN
    if (speaker.fresh) stop_pairing();
    // Each path gets its own request, and on_done counts them back down. A speaker with no paths
    // sends nothing and ends only through poll()'s match or timeout.
    for (const auto& path : speaker.paths) {
        ++attempt_->pending;
        backend()->connect_device(QString::fromStdString(path));
    }
#endif
}

void BluetoothManager::on_done(const QString& op, const QString& path, bool ok, const QString& error, bool vanished) {
    if (shut_) return;
    const std::string p = path.toStdString();
    // Replies are matched by path to the current disconnection or attempt. Replies for other
    // paths, or replies arriving while neither is active, are dropped.
    if (op == QLatin1String("disconnect")) {
        if (!leaving_ || std::find(leaving_->speaker.paths.begin(), leaving_->speaker.paths.end(), p) ==
                             leaving_->speaker.paths.end())
            return;
        if (ok) ++leaving_->accepted;
        else app_log::warning("Bluetooth: disconnect recusado: " + error.toStdString());
        // Waits until every path has answered. A single accepted path is enough to report the
        // speaker as disconnected.
        if (--leaving_->pending > 0) return;
        // Copied before the reset because the messages below still need the speaker and counters.
        const Leaving l = *leaving_;
        leaving_.reset();
        const QString name = QString::fromStdString(l.speaker.name);
        if (l.accepted > 0)
            say(name + QStringLiteral(" desconectada. O som voltou para a saída padrão do Windows."));
        else
            say(QStringLiteral("Não consegui desconectar ") + name + QStringLiteral(".") +
                (l.routed_away ? QStringLiteral(" O som do app voltou para a saída padrão.") : QString()));
        // The list is re-read after refresh_after_ms (1500 by default) instead of at once.
        refresh_later_.start(t_.refresh_after_ms);
        return;
    }
    if (!attempt_ || std::find(attempt_->speaker.paths.begin(), attempt_->speaker.paths.end(), p) ==
                         attempt_->speaker.paths.end())
        return;
    const QString name = QString::fromStdString(attempt_->speaker.name);
    // A refused pairing ends the whole attempt immediately, without waiting for the other paths.
    if (op == QLatin1String("pair") && !ok) {
        end_attempt();
        if (vanished)
            say(name + QStringLiteral(" sumiu antes de terminar o pareamento. Tente de novo."));
        else
            say(QStringLiteral("A caixa ") + name + QStringLiteral(" recusou o pareamento (") + error +
                QStringLiteral(")."));
        refresh();
        return;
    }
    if (ok) ++attempt_->accepted;
    else attempt_->errors << error;
    // Once all paths have answered, poll() checks right away instead of waiting for the next timer
    // tick. A connect refused on every path is only logged here; the user still hears about it
    // through poll()'s timeout.
    if (--attempt_->pending > 0) return;
    if (attempt_->accepted == 0)
        app_log::warning("Bluetooth: reconnect sem sucesso para " + name.toStdString() + " (" +
                         attempt_->errors.join(QStringLiteral("; ")).toStdString() + ")");
    poll();
}

void BluetoothManager::poll() {
    // Succeeds only when the link is up and bt::match_output finds an output for the speaker's
    // name. With the default timings it checks every 500 ms for up to 15000 ms, about 30 checks.
    if (!attempt_ || shut_) return;
    bt::BtSpeaker& s = attempt_->speaker;
    const QString name = QString::fromStdString(s.name);
    bool link = true;
#ifndef Q_OS_WIN
    // A matching output alone claims nothing: the bus must say the link is up.
    link = bluez_ && std::any_of(s.paths.begin(), s.paths.end(),
                                 [this](const std::string& p) { return bluez_->link_up(QString::fromStdString(p)); });
#endif
    // On Windows link stays true, so the output match decides alone.
    const auto m = link ? bt::match_output(s.name, outputs()) : std::nullopt;
    if (m) {
        // Ended before routing, so tick() stops skipping while the attempt runs and the poll timer
        // stops.
        end_attempt();
        const auto r = route_to(m->id, QString::fromStdString(m->description));
        announce_route(r, name, QStringLiteral("🎧 ") + name + QStringLiteral(" conectada — o som do app está saindo por ela."));
        refresh();
        return;
    }
    if (attempt_->since.elapsed() >= t_.wait_ms) {
        end_attempt();
        say(name + QStringLiteral(" não respondeu. Confira se está ligada, perto do PC e não conectada em outro "
                                  "aparelho (celular), e tente de novo."));
        refresh();
    }
}

void BluetoothManager::end_attempt() {
    poll_timer_.stop();
    attempt_.reset();
}

void BluetoothManager::disconnect_speaker(const bt::BtSpeaker& speaker) {
    // Only one disconnection runs at a time.
    if (shut_ || !available() || leaving_) return;
    const QString name = QString::fromStdString(speaker.name);
    bool routed_away = false;
    // If this speaker is the current output, sound moves to the default (empty id) before the
    // disconnect is sent.
    if (speaker.connected() && speaker.output_id == current_device()) {
        routed_away = route_to("", QStringLiteral("padrão do Windows")).how == Routed::Set;
    }
    // Forgetting the last speaker keeps tick() from switching back to it.
    if (last_speaker() == name) settings().set("bt_last_speaker", "");
    leaving_ = Leaving{speaker, 0, 0, routed_away};
#ifndef Q_OS_WIN
    for (const auto& path : speaker.paths) {
        ++leaving_->pending;
        backend()->disconnect_device(QString::fromStdString(path));
    }
#endif
    // With no paths no request went out and on_done will never fire, so the failure is reported
    // here.
    if (leaving_->pending == 0) {
        leaving_.reset();
        say(QStringLiteral("Não consegui desconectar ") + name + QStringLiteral(".") +
            (routed_away ? QStringLiteral(" O som do app voltou para a saída padrão.") : QString()));
    }
}

void BluetoothManager::play_here(const bt::BtSpeaker& speaker) {
    if (shut_) return;
    // A speaker that is not connected takes the full connect path. A connected one is only routed.
    if (!speaker.connected()) {
        connect_speaker(speaker);
        return;
    }
    const QString name = QString::fromStdString(speaker.name);
    settings().set("bt_last_speaker", speaker.name);
    const auto r = route_to(speaker.output_id, QString::fromStdString(speaker.output_desc));
    announce_route(r, name, QStringLiteral("🎧 Som do app saindo por ") + name + QStringLiteral("."));
}

void BluetoothManager::pair_new() {
    if (shut_ || !available()) return;
#ifndef Q_OS_WIN
    say(QStringLiteral("Procurando caixas em modo de pareamento..."));
    // Paired with pairing_changed(false), which is emitted from the backend's discovery_ended
    // handler.
    emit pairing_changed(true);
    backend()->start_discovery();
#endif
}

void BluetoothManager::stop_pairing() {
#ifndef Q_OS_WIN
    if (bluez_ && bluez_->discovering()) bluez_->stop_discovery();
#endif
}

bool BluetoothManager::pairing() const {
#ifndef Q_OS_WIN
    return bluez_ && bluez_->discovering();
#else
    return false;
#endif
}

void BluetoothManager::tick() {
    // Counts every timeout, including the ones skipped below.
    ++ticks_;
    if (shut_ || !available() || attempt_ || !host_.playback.main_player()) return;
    const QString name = last_speaker();
    const auto on = settings().value("bt_auto_switch", true);
    // The switch is on unless the setting holds an explicit false. A missing or non-boolean value
    // counts as on.
    if (name.isEmpty() || (on.is_boolean() && !on.get<bool>())) return;
    // presence_ carries state between ticks: bt::auto_switch receives the previous presence and
    // returns the next one together with an action.
    const auto step = bt::auto_switch(presence_, name.toStdString(), current_device(), outputs());
    presence_ = step.presence;
    if (step.action == bt::SwitchStep::Action::ToSpeaker) {
        const auto r = route_to(step.output_id, QString::fromStdString(step.output_desc));
        announce_route(r, name, QStringLiteral("🎧 ") + name + QStringLiteral(" ligou — o som do app passou para ela."));
    } else if (step.action == bt::SwitchStep::Action::ToDefault) {
        // The message is said only when the player accepted the default output.
        if (route_to("", QStringLiteral("padrão do Windows")).how == Routed::Set)
            say(name + QStringLiteral(" desligou — o som voltou para a saída padrão."));
    }
}

BluetoothDialog* BluetoothManager::dialog() const {
    return dialog_;
}

void BluetoothManager::open_dialog() {
    if (shut_ || dialog_) return;
    // The dialog lives on the stack for the length of exec(). dialog_ is a QPointer, so it turns
    // null when dlg is destroyed and the next call can open a new dialog.
    BluetoothDialog dlg(*this, host_.chrome.dialog_parent());
    dialog_ = &dlg;
    dlg.exec();
    // Any discovery started from the dialog stops when the dialog closes.
    stop_pairing();
}

QWidget* BluetoothManager::make_output_card(QWidget* parent, std::function<void()> refill_devices) {
    auto* box = new QGroupBox(QStringLiteral("🎧 Caixas e fones Bluetooth (Bose, JBL, Sony...)"), parent);
    box->setObjectName(QStringLiteral("bt_card"));
    auto* v = new QVBoxLayout(box);
    auto* state = new QLabel(box);
    state->setObjectName(QStringLiteral("bt_card_state"));
    state->setWordWrap(true);
    auto* open = new QPushButton(QStringLiteral("Conectar caixa Bluetooth..."), box);
    open->setObjectName(QStringLiteral("bt_card_open"));
    v->addWidget(state);
    v->addWidget(open);
    // Names the last speaker only when a device is also chosen; otherwise it shows the generic
    // hint.
    auto fill_state = [this, state] {
        const QString last = last_speaker();
        state->setText(!last.isEmpty() && !current_device().empty()
                           ? QStringLiteral("Última caixa usada: <b>") + last.toHtmlEscaped() +
                                 QStringLiteral("</b>. A saída escolhida acima vale para o app.")
                           : QStringLiteral("Conecte uma caixa Bluetooth pareada e o som do app passa para ela."));
    };
    fill_state();
    // Runs after the modal dialog returns, so the device list and text reflect whatever changed
    // inside it.
    connect(open, &QPushButton::clicked, box, [this, fill_state, refill_devices] {
        open_dialog();
        refill_devices();
        fill_state();
    });
    // The box goes with its window: a late status finds no receiver.
    connect(this, &BluetoothManager::status, box, [state, box, refill_devices](const QString& text) {
        state->setText(text.toHtmlEscaped());
        // The output list is refilled 300 ms after each message, on a timer owned by box so it
        // dies with the card.
        QTimer::singleShot(300, box, refill_devices);
    });
    return box;
}

}  // namespace zelvo
