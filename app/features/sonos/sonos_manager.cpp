/*
 * Plays the player's sound on Sonos speakers. play_on opens a LiveStream and a MediaServer,
 * restarts the main player with an AudioTap feeding the stream, and on a worker thread groups the
 * chosen speakers and points the leader at the server's /live.mp3 address. Speaker calls run on
 * SpeakerWorkers threads. Each job may return a continuation that post queues back to the main
 * thread, where it runs only while the manager exists and is not shut down. Every play, stop and
 * shutdown increments generation_, so a continuation from an older play sees the mismatch and
 * stops the speakers it started. While a session is active, a 1 s watch reports traffic and warns
 * when speakers do not fetch the sound; calibrate measures the delay into the stored sync, which
 * audio_shift_ms hands to the audio FX feature.
 */
#include "features/sonos/sonos_manager.h"

#include <QCoreApplication>
#include <QAction>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/app_log.h"
#include "core/settings_store.h"
#include "core/sonos/live_stream.h"
#include "core/sonos/media_server.h"
#include "core/thread_name.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/sonos/sonos_widgets.h"
#include "media/audio_tap.h"
#include "media/player.h"

namespace zelvo {


using namespace std::chrono_literals;

// Two named threads and a queue. Threads hold only copies and the queue, so a job still talking to
// a vanished speaker never holds the close: shutdown drops what is queued and lets them finish alone.
class SpeakerWorkers {
public:
    // Each detached thread holds a shared_ptr copy, so the queue lives until both threads return,
    // even after the manager is gone.
    static std::shared_ptr<SpeakerWorkers> make() {
        auto w = std::shared_ptr<SpeakerWorkers>(new SpeakerWorkers);
        for (int i = 1; i <= 2; ++i)
            std::thread([w, i] {
                name_this_thread("sonos-" + std::to_string(i));
                w->run();
            }).detach();
        return w;
    }
    // Jobs posted after shutdown are dropped without a sign. The notify happens after the lock is
    // released.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mu_);
            if (stopped_) return;
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    // Pending jobs are cleared. A job already running finishes, and its thread then sees stopped_
    // and exits.
    void shutdown() {
        {
            std::lock_guard lock(mu_);
            stopped_ = true;
            jobs_.clear();
        }
        cv_.notify_all();
    }

private:
    SpeakerWorkers() = default;
    // stopped_ is checked before a job is taken, so a stopped worker leaves at its next wait even
    // if new jobs were somehow queued.
    void run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
                if (stopped_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            app_log::guarded(std::move(job))();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false;
};

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Whether LAME initialises, asked once.
const std::string& encoder_problem() {
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. An empty string means the probe stream started and stopped
    // without error; otherwise every later call returns the first error text.
    static const std::string problem = [] {
        try {
            sonos::LiveStream probe(sonos::LiveStream::Config{{}, false});
            probe.start();
            probe.stop();
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }();
    return problem;
}

}  // namespace

SonosManager::SonosManager(host::Host& host, AudioFxFeature* fx) : SonosManager(host, fx, Config()) {}

SonosManager::SonosManager(host::Host& host, AudioFxFeature* fx, Config config)
    : QObject(nullptr), Feature(QStringLiteral("Sonos")), host_(host), fx_(fx), config_(std::move(config)),
      workers_(SpeakerWorkers::make()) {
    // Registering the vector type lets groups_found carry it through queued connections. A Config
    // without a local_ip resolver gets sonos::local_ip_for.
    qRegisterMetaType<std::vector<sonos::GroupInfo>>();
    if (!config_.local_ip) config_.local_ip = [](const std::string& ip) { return sonos::local_ip_for(ip); };
    watch_.setInterval(1000);
    connect(&watch_, &QTimer::timeout, this, &SonosManager::on_watch);
    // say emits status; the text stays 6000 ms in the status bar.
    connect(this, &SonosManager::status, this, [this](const QString& text) { host_.chrome.show_status(text, 6000); });
}

SonosManager::~SonosManager() {
    shutdown();
}

SettingsStore& SonosManager::settings() const { return host_.channels.settings(); }

void SonosManager::start() {
    // Each callback given to the host or the FX feature holds a QPointer, so it becomes a no-op
    // once the manager is deleted.
    QPointer<SonosManager> self = this;
    QAction* entry = host_.chrome.add_menu_action(host::Menu::R33, QStringLiteral("🔊 Tocar no Sonos..."), [self] {
        if (self) self->open_dialog();
    });
    if (entry) entry->setObjectName(QStringLiteral("action_sonos"));
    // The larger buffer goes with every main media while the tap exists.
    host_.playback.add_media_options([self](const Channel&) {
        std::vector<std::string> out;
        // The extra buffering applies only while a tap exists and buffer_ms_ is positive. With
        // buffer_ms_ 2000, the media gets the network, live and file caching options, each set to
        // 2000.
        if (!self || self->buffer_ms_ <= 0 || !self->tap_) return out;
        const auto v = std::to_string(self->buffer_ms_);
        out = {":network-caching=" + v, ":live-caching=" + v, ":file-caching=" + v};
        return out;
    });
    // The FX feature is optional; without it there is no audio shift source and no output card.
    if (fx_) {
        fx_->set_audio_shift_source([self] { return self ? self->audio_shift_ms() : 0; });
        fx_->add_output_card([self](QWidget* parent) -> QWidget* { return self ? self->make_card(parent) : nullptr; });
    }
    auto* pill = new SonosVolumeWidget(*this);
    // If the host refuses the widget, it is deleted here. Otherwise the host owns it and pill_
    // only observes it.
    if (host_.chrome.add_bottom_widget(pill)) {
        pill_ = pill;
        // Shown only while the speakers play: always there, it pushed the control strip past a
        // 1366-px screen. The menu entry opens the speakers' window meanwhile.
        pill->setVisible(active_);
        connect(this, &SonosManager::playing_changed, pill, [pill](bool playing) { pill->setVisible(playing); });
    } else {
        delete pill;
    }
}

bool SonosManager::available() const { return encoder_problem().empty(); }

QString SonosManager::missing() const {
    return encoder_problem().empty() ? QString() : QStringLiteral("LAME (%1)").arg(q(encoder_problem()));
}

void SonosManager::say(const QString& text) { emit status(text); }

// work runs on a worker thread. A throw ends the job with no continuation, and an empty
// continuation means nothing runs on the main thread.
void SonosManager::post(Work work) {
    QPointer<SonosManager> self = this;
    workers_->post([work = std::move(work), self] {
        std::function<void()> done;
        try {
            done = work();
        } catch (...) {
            app_log::swallowed("sonos job");
            return;
        }
        if (!done) return;
        // Dropped by Qt when the manager is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, done = std::move(done)] {
                if (self && !self->shut_down_) done();
            },
            Qt::QueuedConnection);
    });
}

std::vector<std::string> SonosManager::saved_ips(const char* key) const {
    std::vector<std::string> out;
    // A missing or non-array setting gives an empty list. Each entry that is not a string or not
    // IPv4 is skipped with a warning.
    const json v = settings().value(key, json::array());
    if (!v.is_array()) return out;
    for (const auto& item : v) {
        if (!item.is_string() || !sonos::is_ipv4(item.get<std::string>())) {
            app_log::warning(std::string("Sonos: endereco invalido ignorado em ") + key);
            continue;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::size_t SonosManager::listener_count() const { return server_ ? server_->listener_count() : 0; }

// ---- search ----

void SonosManager::discover() {
    // Without a working encoder, nothing is searched and the reason is shown.
    if (!available()) {
        say(QStringLiteral("Sonos indisponível: %1").arg(missing()));
        return;
    }
    // Manual addresses come first, then known ones not already listed. Both go to the search as
    // known addresses.
    std::vector<std::string> known = saved_ips("sonos_manual_ips");
    for (const auto& ip : saved_ips("sonos_known_ips"))
        if (std::find(known.begin(), known.end(), ip) == known.end()) known.push_back(ip);
    say(QStringLiteral("Procurando caixas Sonos na rede..."));
    auto options = config_.search;
    options.known = known;
    options.port = config_.speaker_port;
    post([this, options]() -> std::function<void()> {
        std::vector<sonos::GroupInfo> found;
        std::string error;
        try {
            found = sonos::search_groups(options);
        } catch (const std::exception& e) {
            error = e.what();
        }
        return [this, found, error] {
            if (!error.empty()) {
                app_log::error("Sonos: busca falhou: " + error);
                say(QStringLiteral("Erro ao procurar caixas: ") + q(error));
                return;
            }
            // A successful search replaces groups_. The member addresses are sorted and
            // deduplicated, and saved only when non-empty, so a search that finds nothing keeps
            // the old list.
            groups_ = found;
            std::vector<std::string> ips;
            for (const auto& g : groups_) ips.insert(ips.end(), g.member_ips.begin(), g.member_ips.end());
            std::sort(ips.begin(), ips.end());
            ips.erase(std::unique(ips.begin(), ips.end()), ips.end());
            if (!ips.empty()) {
                settings().set("sonos_known_ips", ips);
                settings().flush();
            }
            emit groups_found(groups_);
        };
    });
}

void SonosManager::add_ip(const QString& address) {
    // The address is trimmed and must be IPv4 before any network call.
    const std::string ip = address.trimmed().toStdString();
    if (!sonos::is_ipv4(ip)) {
        say(q(sonos::unreachable_message(ip, "endereço IPv4 inválido")));
        return;
    }
    say(QStringLiteral("Conectando a %1...").arg(q(ip)));
    const int port = config_.speaker_port;
    post([this, ip, port]() -> std::function<void()> {
        std::optional<sonos::GroupInfo> group;
        std::string error;
        try {
            group = sonos::reach(ip, port);
        } catch (const std::exception& e) {
            error = e.what();
        }
        return [this, ip, group, error] {
            if (!group) {
                say(q(sonos::unreachable_message(ip, error)));
                return;
            }
            // On success the address joins the manual list once. The group is appended only if
            // none of its member uids already appears in a known group, so reaching a known
            // speaker again adds nothing.
            auto manual = saved_ips("sonos_manual_ips");
            if (std::find(manual.begin(), manual.end(), ip) == manual.end()) manual.push_back(ip);
            settings().set("sonos_manual_ips", manual);
            settings().flush();
            bool known = false;
            for (const auto& g : groups_)
                for (const auto& uid : group->member_uids)
                    if (std::find(g.member_uids.begin(), g.member_uids.end(), uid) != g.member_uids.end()) known = true;
            if (!known) groups_.push_back(*group);
            emit groups_found(groups_);
        };
    });
}

// ---- play and stop ----

void SonosManager::restart_main(const std::function<void(media::Player&)>& rewire) {
    // With no main player, neither the rewire nor the replay happens.
    media::Player* p = host_.playback.main_player();
    if (!p) return;
    // There was media only with a source set and a state other than idle, stopped, ended or error.
    const auto state = p->state();
    const bool had_media = !p->source().empty() && state != media::PlayerState::Idle &&
                           state != media::PlayerState::Stopped && state != media::PlayerState::Ended &&
                           state != media::PlayerState::Error;
    qint64 time = 0;
    // The position is kept only for seekable media with a known length.
    if (had_media && p->seekable().value_or(false) && p->length_ms() > 0) time = p->time_ms();
    p->stop();
    rewire(*p);
    const auto channel = host_.playback.current_channel();
    // The channel is replayed only when something was playing, so a rewire while idle just stops
    // and rewires.
    if (!had_media || !channel) return;
    if (!host_.playback.play(channel, host::PlayOrigin::Feature)) return;
    // Positions of 3000 ms or less are not restored. The connection disconnects itself on the
    // first playing signal; the shared link lets the lambda reach its own Connection.
    if (time > 3000) {
        // Back to where it was once libVLC says it plays (the sound is re-applied on the same event).
        auto link = std::make_shared<QMetaObject::Connection>();
        QPointer<media::Player> player = p;
        *link = connect(p, &media::Player::playing, this, [player, link, time] {
            disconnect(*link);
            if (player) player->set_time_ms(time);
        });
    }
}

void SonosManager::play_on(const QStringList& ids) {
    if (!available()) {
        say(QStringLiteral("Faltam componentes do Sonos: ") + missing());
        return;
    }
    if (ids.isEmpty()) {
        say(QStringLiteral("Marque pelo menos uma caixa Sonos."));
        return;
    }
    // An earlier session is stopped silently with replay, so the channel restarts without the old
    // tap before the new one is built.
    if (active_ || tap_ || server_) stop(true, true);
    try {
        live_ = std::make_shared<sonos::LiveStream>();
        live_->start();
        server_ = config_.server ? std::make_shared<sonos::MediaServer>(live_, *config_.server)
                                 : std::make_shared<sonos::MediaServer>(live_);
        server_->start();
    } catch (const std::exception& e) {
        app_log::error(std::string("Sonos: servidor nao abriu: ") + e.what());
        say(QStringLiteral("Não foi possível abrir o servidor de som na rede: ") + q(e.what()));
        // An exception while opening leaves no session, and the tap has not been created yet.
        // teardown(false) releases whatever opened without restarting the channel.
        teardown(false);
        return;
    }
    tap_ = std::make_unique<media::AudioTap>(live_);
    // The buffer is derived from the stored sync before the restart, so the media options of the
    // replayed channel already carry it.
    buffer_ms_ = sonos::caching_for(sync_ms());
    media::AudioTap* tap = tap_.get();
    restart_main([tap](media::Player& p) { tap->attach(p); });

    say(QStringLiteral("Conectando ao Sonos..."));
    // The generation and everything the job needs are copied, because the job runs on a worker
    // thread while the main thread may change or clear these members.
    const auto gen = ++generation_;
    std::vector<std::string> chosen;
    for (const auto& id : ids) chosen.push_back(id.toStdString());
    const auto groups = groups_;
    const int port = config_.speaker_port;
    const int server_port = server_->port();
    const auto local_ip = config_.local_ip;
    const int wait_ms = config_.join_wait_ms;
    const int count = static_cast<int>(ids.size());
    post([=, this]() -> std::function<void()> {
        std::optional<sonos::GroupPlan> plan;
        std::string url, error;
        try {
            plan = sonos::plan_group(groups, chosen);
            sonos::run_group_calls(plan->calls, port);
            url = "http://" + local_ip(plan->leader.ip) + ":" + std::to_string(server_port) + "/live.mp3";
            app_log::info("Sonos: tocando " + url + " em " + plan->leader.ip);
            // wait_ms passes between the grouping calls and the leader's new address.
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));  // the members settle first
            sonos::Speaker leader(plan->leader.ip, port);
            leader.set_uri(sonos::radio_uri(url), sonos::radio_metadata());
            leader.play();
        } catch (const std::exception& e) {
            error = e.what();
        }
        return [=, this] {
            // A stop or a newer play increments generation_, and stop or teardown clears server_.
            // A play that still succeeded is undone on a worker: the leader is stopped and the
            // groups from before are restored.
            if (gen != generation_ || !server_) {
                // A stop (or a newer play) came first: this group must not keep playing.
                if (error.empty() && plan) {
                    app_log::info("Sonos: resposta atrasada de " + plan->leader.ip + ", parando");
                    const auto before = plan->before;
                    const auto leader = plan->leader;
                    post([leader, before, port]() -> std::function<void()> {
                        try {
                            sonos::Speaker(leader.ip, port).stop();
                        } catch (const std::exception&) {
                            app_log::swallowed("sonos stale stop");
                        }
                        sonos::run_restore(before, port);
                        return {};
                    });
                }
                return;
            }
            // A failure in the current generation replays the channel without the tap. master_ was
            // never set, so no speaker stop is posted.
            if (!error.empty()) {
                app_log::error("Sonos: falha ao tocar: " + error);
                say(QStringLiteral("O Sonos recusou a transmissão: ") + q(error));
                teardown(true);
                return;
            }
            master_ = plan->leader;
            // members_ is the leader plus every speaker that a Join call added; before_ is kept
            // for the restore at stop.
            members_ = {plan->leader};
            for (const auto& call : plan->calls)
                if (call.kind == sonos::GroupCall::Kind::Join) members_.push_back(call.speaker);
            before_ = plan->before;
            url_ = url;
            active_ = true;
            started_ms_ = host_.clock.monotonic_ms();
            fetch_warned_ = false;
            last_listener_ms_ = -1;
            watch_.start();
            // The name comes from the groups copied at play time, matched by the leader's uid;
            // without a match, the leader's address is shown.
            QString leader_name = q(plan->leader.ip);
            for (const auto& g : groups)
                for (std::size_t i = 0; i < g.member_uids.size(); ++i)
                    if (g.member_uids[i] == plan->leader.uid) leader_name = q(g.member_names[i]);
            leader_name_ = leader_name;
            QString text = QStringLiteral("🔊 Tocando no Sonos: ") + leader_name;
            // With three chosen ids, the text names the leader and adds 2 more speakers.
            if (count > 1) text += QStringLiteral(" + %1 caixa(s)").arg(count - 1);
            text += QStringLiteral(". A imagem foi atrasada %1 para acompanhar o som.").arg(secs(sync_ms()));
            say(text);
            // Automatic sync defaults to true, and a non-boolean value counts as off. The
            // calibration runs only if the session is still active in the same generation when the
            // timer fires.
            if (settings().value("sonos_sync_auto", true).is_boolean() && settings().value("sonos_sync_auto", true).get<bool>()) {
                QPointer<SonosManager> self = this;
                QTimer::singleShot(config_.calibrate_after_ms, this, [self, gen] {
                    if (self && self->active_ && self->generation_ == gen) self->calibrate();
                });
            }
            emit playing_changed(true);
        };
    });
}

void SonosManager::teardown(bool replay) {
    if (tap_) {
        // buffer_ms_ is zeroed before the restart while tap_ still exists. Otherwise the media
        // options would give the replayed channel the larger buffer.
        buffer_ms_ = 0;
        // With replay, the channel restarts with the tap detached; without it, the player only
        // stops and is detached.
        if (replay) {
            restart_main([](media::Player& p) { media::AudioTap::detach(p); });
        } else if (auto* p = host_.playback.main_player()) {
            p->stop();
            media::AudioTap::detach(*p);
        }
    }
    // The server and the stream stop before the tap is shut down, and only then are the three
    // released.
    if (server_) server_->stop();
    if (live_) live_->stop();
    if (tap_) tap_->shutdown();
    tap_.reset();
    server_.reset();
    live_.reset();
    buffer_ms_ = 0;
}

void SonosManager::stop(bool silent, bool replay) {
    // Incrementing generation_ makes any pending play continuation treat itself as stale. The
    // speaker stop and restore go to a worker so the main thread never waits on the network.
    ++generation_;
    if (master_) {
        const auto leader = *master_;
        const auto before = before_;
        const int port = config_.speaker_port;
        post([leader, before, port]() -> std::function<void()> {
            try {
                sonos::Speaker(leader.ip, port).stop();
            } catch (const std::exception& e) {
                app_log::warning(std::string("Sonos: parar falhou: ") + e.what());
            }
            sonos::run_restore(before, port);
            return {};
        });
    }
    watch_.stop();
    teardown(replay);
    const bool was_active = active_;
    active_ = false;
    master_.reset();
    members_.clear();
    before_.clear();
    url_.clear();
    leader_name_.clear();
    if (!silent) say(QStringLiteral("Sonos parado. O som voltou para o PC."));
    // playing_changed(false) fires only when a session had started, so stopping a setup that never
    // played stays quiet.
    if (was_active) emit playing_changed(false);
}

bool SonosManager::play_saved() {
    QStringList saved;
    // Non-string entries in the saved selection are ignored.
    const json v = settings().value("sonos_selected", json::array());
    if (v.is_array())
        for (const auto& item : v)
            if (item.is_string()) saved << q(item.get<std::string>());
    if (saved.isEmpty()) {
        say(QStringLiteral("Escolha as caixas primeiro."));
        return false;
    }
    // With groups already known, play starts at once. Otherwise a one-shot handler waits for the
    // next groups_found, keeping only the saved ids found on the network.
    if (!groups_.empty()) {
        play_on(saved);
        send_saved_sound();
        return true;
    }
    // The previous handler is disconnected first, so repeated calls before a search ends do not
    // stack plays.
    disconnect(saved_handler_);
    saved_handler_ = connect(this, &SonosManager::groups_found, this, [this, saved](const std::vector<sonos::GroupInfo>& found) {
        disconnect(saved_handler_);
        std::set<std::string> members;
        for (const auto& g : found) members.insert(g.member_uids.begin(), g.member_uids.end());
        QStringList keep;
        for (const auto& id : saved)
            if (members.count(id.toStdString())) keep << id;
        if (keep.isEmpty()) {
            say(QStringLiteral("As caixas salvas não foram encontradas na rede. Use \"Escolher caixas...\"."));
            return;
        }
        play_on(keep);
        send_saved_sound();
    });
    discover();
    return true;
}

void SonosManager::send_saved_sound() {
    QPointer<SonosManager> self = this;
    // After volume_resend_ms, and only if still active, the saved volume is sent, clamped to 0–100
    // with 30 by default. Bass and treble default to 0, and loudness defaults to on when the
    // setting is not boolean.
    QTimer::singleShot(config_.volume_resend_ms, this, [self] {
        if (!self || !self->active_) return;
        const auto& s = self->settings();
        auto num = [&](const char* key, int fallback) {
            const json v = s.value(key, fallback);
            return v.is_number() ? v.get<int>() : fallback;
        };
        const json loud = s.value("sonos_loudness", true);
        self->set_volume(std::clamp(num("sonos_volume", 30), 0, 100));
        self->set_tone(num("sonos_bass", 0), num("sonos_treble", 0), loud.is_boolean() ? loud.get<bool>() : true);
    });
}

// ---- sound and sync ----

int SonosManager::sync_ms() const {
    // A non-number gives the default. A number is read as double, cut to int and passed through
    // clamp_sync.
    const json v = settings().value("sonos_sync_ms", sonos::DEFAULT_SYNC_MS);
    if (!v.is_number()) return sonos::DEFAULT_SYNC_MS;
    return sonos::clamp_sync(static_cast<int>(v.get<double>()));
}

// The FX feature shifts by the sync only while a tap exists; otherwise the shift is 0.
int SonosManager::audio_shift_ms() const { return tap_ ? sync_ms() : 0; }

void SonosManager::set_sync(int ms, bool save) {
    // The sync is stored even without a tap. decide_sync compares it with the current buffer and
    // says whether the buffer must change.
    const auto change = sonos::decide_sync(ms, buffer_ms_);
    settings().set("sonos_sync_ms", change.sync_ms);
    if (save) settings().flush();
    if (!tap_) return;
    // A restart replays the channel with the same tap and an empty rewire, just so the new buffer
    // options take effect; otherwise the FX extras are re-applied.
    if (change.restart) {
        buffer_ms_ = change.buffer_ms;
        app_log::info("Sonos: sincronia " + std::to_string(change.sync_ms) + " ms, buffer " +
                      std::to_string(buffer_ms_) + " ms (reiniciando o canal)");
        restart_main([](media::Player&) {});
    } else {
        app_log::info("Sonos: sincronia " + std::to_string(change.sync_ms) + " ms");
        if (fx_) fx_->apply_extras();
    }
}

void SonosManager::calibrate() {
    if (!master_ || !server_) return;
    say(QStringLiteral("Medindo o atraso do Sonos..."));
    // Bitrate is taken as kilobits per second: 128 gives 16000 bytes per second. Without a stream,
    // 40000 bytes per second is used.
    const double bytes_per_s = live_ ? live_->bitrate() * 1000.0 / 8.0 : 40000.0;
    const auto leader = *master_;
    const auto server = server_;
    const int port = config_.speaker_port;
    post([=, this]() -> std::function<void()> {
        sonos::Speaker speaker(leader.ip, port);
        auto delivered = [&] {
            // Bytes sent to the leader's address are used. Without that entry, the largest count
            // sent to any client counts instead.
            auto sent = server->sent();
            std::uint64_t bytes = 0;
            if (auto it = sent.find(leader.ip); it != sent.end()) bytes = it->second;
            else
                for (const auto& [ip, n] : sent) bytes = std::max(bytes, n);
            return static_cast<double>(bytes) / bytes_per_s;
        };
        auto position = [&]() -> std::optional<int> {
            try {
                return speaker.position();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        using clock = std::chrono::steady_clock;
        auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
        std::vector<double> samples;
        auto prev = position();
        const auto begin = clock::now();
        // Sampling runs for at most 8 s and 5 samples, 80 ms apart. A sample needs two successive
        // positions, and a failed position query gives none.
        while (clock::now() - begin < 8s && samples.size() < 5) {
            const auto t0 = clock::now();
            auto p = position();
            // Half the query's round trip is taken off the delivered time. With 160000 bytes at
            // 16000 bytes per second and a 0.2 s query, d is 10 − 0.1 = 9.9 s.
            const double d = delivered() - seconds(clock::now() - t0) / 2;
            if (p && prev)
                if (auto s = sonos::sample_for(*prev, *p, d)) samples.push_back(*s);
            prev = p;
            std::this_thread::sleep_for(80ms);
        }
        auto result = sonos::median_sample(samples);
        return [this, result] {
            // The median is judged against the sync stored when the result arrives. An unusable
            // result keeps that value and asks the user to adjust by hand.
            const int stored = sync_ms();
            const auto outcome = sonos::judge_measurement(result, stored);
            if (!outcome.usable) {
                const std::string why = result ? "fora da faixa" : "o Sonos não informou a posição da rádio";
                app_log::info("Sonos: medicao automatica sem resultado (" + why + "); mantendo " +
                              std::to_string(stored) + " ms");
                say(QStringLiteral("Não deu para medir o atraso deste Sonos automaticamente. Ajuste \"Atraso do "
                                   "Sonos\" até a boca bater com o som."));
                return;
            }
            char text[64];
            std::snprintf(text, sizeof text, "Sonos: atraso medido %.2f s", *result);
            app_log::info(text);
            // The value is stored only when the judgement says so, but sync_measured and the
            // message follow for every usable result.
            if (outcome.store) set_sync(outcome.ms);
            emit sync_measured(outcome.ms);
            say(QStringLiteral("Sincronia ajustada: o Sonos toca %1 depois; a imagem foi atrasada igual.")
                    .arg(secs(outcome.ms)));
        };
    });
}

void SonosManager::set_volume(int volume) {
    volume = std::clamp(volume, 0, 100);
    // The pill shows the clamped volume even with no session; the speakers get it only while a
    // leader exists.
    if (pill_) pill_->set_volume_display(volume);
    if (!master_) return;
    const auto leader = *master_;
    const int port = config_.speaker_port;
    post([leader, volume, port]() -> std::function<void()> {
        try {
            sonos::send_volume(leader, volume, port);
        } catch (const std::exception& e) {
            app_log::warning(std::string("Sonos: volume falhou: ") + e.what());
        }
        return {};
    });
}

void SonosManager::set_tone(std::optional<int> bass, std::optional<int> treble, std::optional<bool> loudness) {
    if (!master_) return;
    const auto members = members_;
    const int port = config_.speaker_port;
    // Tone goes to every member, not just the leader, from a copy of members_ taken now.
    post([members, bass, treble, loudness, port]() -> std::function<void()> {
        sonos::send_tone(members, {bass, treble, loudness}, port);
        return {};
    });
}

void SonosManager::on_watch() {
    if (!active_ || !server_) return;
    const auto listeners = server_->listener_count();
    const double mb = static_cast<double>(server_->bytes_out()) / 1048576.0;
    // The diagnostic line is emitted every second while a session runs, even after a warning.
    emit diag(QStringLiteral("Endereço: %1   ·   caixas conectadas: %2   ·   enviado: %3 MB")
                  .arg(q(url_))
                  .arg(listeners)
                  .arg(mb, 0, 'f', 1));
    const qint64 now = host_.clock.monotonic_ms();
    // last_listener_ms_ tracks the last tick that saw a listener. It stays −1 until the first one,
    // reset at each play.
    if (listeners > 0) last_listener_ms_ = now;
    // At most one warning per session; play resets fetch_warned_.
    if (fetch_warned_) return;
    // Never fetched: no listener seen and no client recorded. With fetch_warning_ms 12000, the
    // warning comes on the first tick more than 12 s after start.
    if (last_listener_ms_ < 0 && server_->clients_seen().empty()) {
        if (now - started_ms_ > config_.fetch_warning_ms) {
            fetch_warned_ = true;
            app_log::warning("Sonos: nenhuma caixa buscou o som em 12 s (firewall?)");
            say(QStringLiteral("⚠ O Sonos recebeu o comando, mas não conseguiu buscar o som neste PC. Quase sempre "
                               "é o Firewall do Windows: clique em \"Liberar no Firewall\" (o Windows pede "
                               "confirmação) e depois em \"Tocar no Sonos\" de novo."));
        }
        return;
    }
    // Stopped fetching: listeners were seen before, and there have been none for longer than
    // fetch_warning_ms.
    if (listeners == 0 && last_listener_ms_ >= 0 && now - last_listener_ms_ > config_.fetch_warning_ms) {
        fetch_warned_ = true;
        app_log::warning("Sonos: as caixas pararam de buscar o som");
        say(QStringLiteral("⚠ As caixas Sonos pararam de buscar o som. Confira a rede e clique em \"Tocar no "
                           "Sonos\" de novo."));
    }
}

void SonosManager::shutdown() {
    // A second call does nothing, which lets the destructor call it after the feature's own
    // shutdown.
    if (shut_down_) return;
    if (dialog_) dialog_->close();
    watch_.stop();
    // Incrementing generation_ makes pending play continuations stale. They would be dropped
    // anyway once shut_down_ is set.
    ++generation_;
    if (master_) {
        // Stop and restore get 2 s in all; a speaker that vanished is left to its own thread.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        const auto leader = *master_;
        const auto before = before_;
        const int port = config_.speaker_port;
        // Stop and restore run on their own thread, not the workers, whose queue is cleared just
        // below. The close waits at most 2 s, and a speaker that has vanished is left to that
        // detached thread.
        std::thread([done, leader, before, port] {
            name_this_thread("sonos-close");
            try {
                sonos::Speaker(leader.ip, port).stop();
            } catch (const std::exception&) {
                app_log::swallowed("sonos close stop");
            }
            sonos::run_restore(before, port);
            done->set_value();
        }).detach();
        if (finished.wait_for(2s) != std::future_status::ready)
            app_log::warning("Sonos: caixas nao responderam ao fechar");
    }
    master_.reset();
    // The player stops without a replay while closing.
    teardown(false);
    active_ = false;
    shut_down_ = true;
    // Workers are stopped last; jobs still queued are discarded and running ones finish alone.
    workers_->shutdown();
}

// ---- windows ----

void SonosManager::open_dialog() {
    if (dialog_) {
        dialog_->raise();
        return;
    }
    // The dialog lives on the stack and exec blocks. The QPointer dialog_ reads null once it is
    // destroyed at the end of this scope.
    SonosDialog dialog(*this, host_.chrome.dialog_parent());
    dialog_ = &dialog;
    dialog.exec();
}

SonosDialog* SonosManager::dialog() const { return dialog_.data(); }
SonosVolumeWidget* SonosManager::pill() const { return pill_.data(); }

// A new card is made on each call; the parent passed in takes ownership.
QWidget* SonosManager::make_card(QWidget* parent) { return new SonosCard(*this, parent); }

}  // namespace zelvo
