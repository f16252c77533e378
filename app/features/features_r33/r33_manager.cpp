/*
 * Bundles the R33 features: live pause through an on-disk buffer for live streams, a go-live
 * control showing the current delay, the info banner and full-screen channel overlay, automatic
 * and manual fallback to alternative sources of the same channel, a next-episode queue, and media
 * keys. start() creates the cards, connects host events, installs the media reader and media
 * options, then runs a one-second tick that tracks delay, offers the next episode and detects
 * dropped sources. Channel changes feed shared state used across these paths: last_url_, the
 * fallback key with its set of tried URLs, the queue position and the banner channel. shutdown()
 * undoes start once; the destructor calls it if nothing has yet.
 */
#include "features/features_r33/r33_manager.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "core/app_log.h"
#include "core/channel_tester.h"
#include "core/profiles/content_type.h"
#include "core/r33/names.h"
#include "core/redact.h"
#include "features/features_r32/r32_manager.h"
#include "features/features_r33/r33_cards.h"
#include "features/key_action.h"
#include "media/player.h"

namespace zelvo::r33 {
namespace {

// With a bad-state threshold of two ticks, a source must fail for about two seconds before
// fallback runs.
constexpr int kTickMs = 1000;
// Restarted on every change, so several zaps within 300 ms show a single banner, for the last
// channel.
constexpr int kBannerDelayMs = 300;
constexpr int kGlobalKeysDelayMs = 1500;

// Builds from data and size, so the view need not be null-terminated.
QString qv(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); }

}  // namespace

// Only timers are prepared here; nothing is connected to the host until start(). Buffer files live
// in "timeshift" under data_dir.
R33Manager::R33Manager(host::Host& host, Links links, const std::filesystem::path& data_dir,
                       std::shared_ptr<R33SettingsStore> store)
    : Feature(QStringLiteral("Recursos R33")),
      host_(host),
      links_(std::move(links)),
      options_(std::move(store)),
      timeshift_dir_(data_dir / "timeshift") {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] {
        try {
            tick();
        } catch (...) {
            swallowed("tick dos recursos R33");
        }
    });
    banner_delay_.setSingleShot(true);
    banner_delay_.setInterval(kBannerDelayMs);
    // Reads banner_channel_ when the timer fires, so the banner shows whichever channel was stored
    // last.
    connect(&banner_delay_, &QTimer::timeout, this, [this] { show_banner_now(banner_channel_); });
}

R33Manager::~R33Manager() {
    if (!shut_down_) shutdown();
}

QWidget* R33Manager::_window() const { return host_.chrome.dialog_parent(); }

// Top-left mapped to global coordinates with the widget's size; returns an empty rect without a
// surface, which the cards take as "keep the current geometry".
QRect R33Manager::_video_rect() const {
    QWidget* video = host_.playback.video_surface();
    if (!video) return {};
    return {video->mapToGlobal(QPoint(0, 0)), video->size()};
}

void R33Manager::start() {
    started_ = true;
    QWidget* window = _window();
    banner_ = new OsdBanner(window);
    // Plays a fresh shared copy through r32 when it is linked, so R32's own play path handles it;
    // otherwise plays directly with the Feature origin.
    overlay_ = new ChannelOverlay(window, [this](const Channel& c) {
        auto record = std::make_shared<const Channel>(c);
        if (links_.r32)
            links_.r32->_play(record);
        else
            host_.playback.play(record, host::PlayOrigin::Feature);
    });
    card_ = new NextEpisodeCard(
        window, [this] { play_next_episode(); },
        [this] {
            // Cancelling drops the queue, so tick will not offer another episode.
            queue_.clear();
            queue_index_ = -1;
        });
    for (FloatingCard* c : std::initializer_list<FloatingCard*>{banner_, overlay_, card_})
        c->video_rect = [this] { return _video_rect(); };
    // R32's on-screen messages go through _osd, which uses the full-screen toast.
    if (links_.r32) links_.r32->osd_handler = [this](const QString& text, int ms) { _osd(text, ms); };

    connect(&host_.events, &host::HostEvents::channel_started, this,
            [this](std::shared_ptr<const Channel> channel, host::PlayOrigin) { _on_channel_change(channel); });
    connect(&host_.events, &host::HostEvents::fullscreen_changed, this, [this](bool on) { fullscreen_ = on; });
    // The reader returns a buffer for buffered channels and null for direct playback.
    host_.playback.set_media_reader([this](const Channel& c) { return prepare_media(c); });
    // The engine's prefetch would go on reading our buffer while paused (into its own memory):
    // kept minimal, the backlog stays with us, on disk.
    host_.playback.add_media_options([this](const Channel& c) {
        return _buffered(c) ? std::vector<std::string>{":prefetch-buffer-size=4"} : std::vector<std::string>{};
    });
    connect(&host_.events, &host::HostEvents::user_stopped, this, [this] { pull_.reset(); });
    // A held reader keeps the engine's input thread waiting: the resume request releases it, or
    // the engine could not see the request.
    connect(&host_.events, &host::HostEvents::pause_changed, this, [this](bool paused) {
        if (!paused && pull_) pull_->buffer()->hold_reader(false);
    });

    _install_keys();
    // May be null; _update_go_live checks before using it.
    go_live_button_ = window ? window->findChild<QPushButton*>(QStringLiteral("btn_golive")) : nullptr;
    host_.chrome.bind_action(QStringLiteral("go_live"), [this] { go_live(); });
    // Installed application-wide so Enter reaches eventFilter from any widget while in full
    // screen.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    _install_menu();
    if (options_.get(kGlobalMediaKeys))
        QTimer::singleShot(kGlobalKeysDelayMs, this, [this] {
            if (!shut_down_) set_global_media_keys(true, false);
        });
    // The validator's run leaves the user's files as they were.
    if (!runtime_validation()) empty_folder(timeshift_dir_);
    // A channel already playing when start runs gets the same setup as a new one.
    if (auto current = host_.playback.current_channel()) _on_channel_change(current);
    tick_.start();
    app_log::info("Recursos R33 instalados");
}

// Runs once, guarded by shut_down_. It disconnects every host event from this object, hides the
// cards, removes the event filter, disables the menu actions, clears the media reader and drops
// the live buffer. It saves only after a start, outside a restart and outside a validation run.
void R33Manager::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    tick_.stop();
    banner_delay_.stop();
    disconnect(&host_.events, nullptr, this, nullptr);
    if (links_.r32) links_.r32->osd_handler = nullptr;
    // Shortcuts already destroyed give null, and deleting null does nothing.
    for (auto& s : media_shortcuts_) delete s.data();
    media_shortcuts_.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{banner_, overlay_, card_})
        if (w) w->hide();
    if (card_) card_->stop();
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    for (auto& a : actions_)
        if (a) a->setEnabled(false);
    host_.playback.set_media_reader({});
    pull_.reset();
    if (started_ && !restarting_ && !runtime_validation()) save();
}

bool R33Manager::save() {
    const bool ok = options_.save();
    if (!ok) app_log::warning("Falha ao salvar r33_settings.json");
    return ok;
}

std::vector<Feature::NamedCheck> R33Manager::self_checks() {
    // The disk the live-pause files would go to answers (nothing is created here).
    return {{QStringLiteral("Recursos R33"), [this] {
                 // The nearest folder that exists: a data folder not made yet is no failure here.
                 std::error_code ec;
                 std::filesystem::path at = timeshift_dir_;
                 auto info = std::filesystem::space(at, ec);
                 // Walks up until space() succeeds or the root is reached, where parent_path
                 // equals the path.
                 while (ec && at.has_parent_path() && at.parent_path() != at) {
                     at = at.parent_path();
                     ec.clear();
                     info = std::filesystem::space(at, ec);
                 }
                 if (ec) return Check{false, QString::fromStdString(ec.message())};
                 char text[64];
                 // Example: 5368709120 free bytes divided by 1073741824 prints "5.0 GB livres".
                 std::snprintf(text, sizeof text, "%.1f GB livres", static_cast<double>(info.available) / 1073741824.0);
                 return Check{true, QString::fromLatin1(text)};
             }}};
}

// In full screen, with a banner, messages appear as a toast over the video; otherwise in the
// window's status area.
void R33Manager::_osd(const QString& text, int ms) {
    if (fullscreen_ && banner_) {
        banner_->toast(text, ms);
        return;
    }
    host_.chrome.show_status(text, ms);
}

// A channel whose type check throws is treated as live.
bool R33Manager::is_live(const Channel& channel) {
    try {
        return profiles::is_live(channel);
    } catch (...) {
        return true;
    }
}

// ---- live pause ----

void R33Manager::_follow_player() {
    // Connects once per distinct player. A Paused state holds the buffer's reader; any other state
    // releases it.
    media::Player* player = host_.playback.main_player();
    if (!player || player == followed_player_) return;
    followed_player_ = player;
    connect(player, &media::Player::state_changed, this, [this](media::PlayerState state) {
        if (pull_) pull_->buffer()->hold_reader(state == media::PlayerState::Paused);
    });
}

// Repeats prepare_media's choice without side effects so the media options match the reader: any
// ".m3u8" in the URL, in any case, gives false, as does a thrown exception.
bool R33Manager::_buffered(const Channel& channel) const {
    try {
        const std::string url(channel.url());
        if (!options_.get(kLivePause) || !is_live(channel) ||
            QString::fromStdString(url).contains(QLatin1String(".m3u8"), Qt::CaseInsensitive))
            return false;
        return pause_mode(true, true, url, measure_free ? measure_free(timeshift_dir_) : 0) == PauseMode::Buffered;
    } catch (...) {
        return false;
    }
}

// Decides per opening between Buffered, Direct and LowDisk. Buffered returns a new buffer; every
// other outcome, and any failure, returns null so the engine opens the URL itself.
std::shared_ptr<ByteSource> R33Manager::prepare_media(const Channel& channel) {
    // The previous opening's buffer goes (its files with it once the player lets go).
    pull_.reset();
    try {
        const bool on = options_.get(kLivePause);
        const bool live = is_live(channel);
        const std::string url(channel.url());
        // Disk space is measured only when live pause is on and the channel is live; otherwise 0
        // is passed.
        const std::uint64_t free = on && live ? (measure_free ? measure_free(timeshift_dir_) : 0) : 0;
        last_mode_ = pause_mode(on, live, url, free);
        // HLS keeps the engine's own pause.
        if (last_mode_ == PauseMode::Buffered && QString::fromStdString(url).contains(QLatin1String(".m3u8"), Qt::CaseInsensitive))
            last_mode_ = PauseMode::Direct;
        if (last_mode_ == PauseMode::Buffered) {
            TimeshiftBuffer::Config config;
            config.folder = timeshift_dir_;
            // The counter gives each opening its own prefix (live_1, live_2, ...), so new files
            // don't collide with a previous buffer still being released.
            config.prefix = "live_" + std::to_string(++pulls_);
            config.cap_bytes = buffer_cap_bytes;
            config.min_free_bytes = kMinFreeBytes;
            config.free_bytes = measure_free;
            pull_ = std::make_unique<LivePull>(url, media::Player::engine_user_agent(), std::move(config));
            _follow_player();
            return pull_->buffer();
        }
        // Warns once per manager, on the first low-disk opening only.
        if (last_mode_ == PauseMode::LowDisk && !low_disk_warned_) {
            // A nearly full disk makes the engine hang opening the channel.
            low_disk_warned_ = true;
            char line[128];
            std::snprintf(line, sizeof line, "Pausa ao vivo desligada: pouco espaco livre no disco (%.1f GB)",
                          static_cast<double>(free) / 1073741824.0);
            app_log::warning(line);
            // Queued to the event loop so the message is shown outside the reader call.
            QTimer::singleShot(0, this, [this] { _osd(QStringLiteral("Disco quase cheio: pausa ao vivo desligada"), 6000); });
        }
    } catch (...) {
        swallowed("preparar pausa ao vivo");
        pull_.reset();
    }
    return nullptr;
}

long long R33Manager::delay_seconds() const { return delay_.seconds(host_.clock.monotonic_ms()); }

// An empty text leaves the action's text unchanged but hides the button.
void R33Manager::_update_go_live(long long delay) {
    const auto channel = host_.playback.current_channel();
    const QString text = go_live_text(channel && is_live(*channel), delay);
    if (QAction* a = host_.chrome.action(QStringLiteral("go_live"))) {
        if (!text.isEmpty()) a->setText(text);
    }
    if (!go_live_button_) return;
    if (!text.isEmpty()) go_live_button_->setText(text);
    go_live_button_->setVisible(!text.isEmpty());
}

void R33Manager::tick() {
    const auto channel = host_.playback.current_channel();
    if (!channel) return;
    media::Player* player = host_.playback.main_player();
    if (!player) return;
    const media::PlayerState state = player->state();
    // Catches channel changes that arrived without the host event. Returning here leaves delay and
    // fallback checks for the next tick.
    if (std::string(channel->url()) != last_url_) {
        _on_channel_change(channel);
        return;
    }
    const bool live = is_live(*channel);
    const std::int64_t now = host_.clock.monotonic_ms();
    if (live) {
        delay_.observe(state == media::PlayerState::Paused, now);
        _update_go_live(delay_.seconds(now));
    }
    // The episode ended: offer the next one.
    if (!queue_.empty() && state == media::PlayerState::Ended && options_.get(kAutoNextEpisode) && card_ &&
        !card_->isVisible() && queue_index_ >= 0 && static_cast<std::size_t>(queue_index_) < queue_.size() &&
        queue_[static_cast<std::size_t>(queue_index_)]->url() == channel->url() &&
        static_cast<std::size_t>(queue_index_) + 1 < queue_.size()) {
        card_->start(qv(queue_[static_cast<std::size_t>(queue_index_) + 1]->name()));
    }
    if (live && options_.get(kFallbackSources)) {
        const int attempts = links_.reconnect_attempts ? links_.reconnect_attempts() : 0;
        // A live stream that ends after a reconnect means the source dropped.
        const bool bad = state == media::PlayerState::Error || (state == media::PlayerState::Ended && attempts >= 1);
        bad_ticks_ = bad ? bad_ticks_ + 1 : 0;
        // Two bad ticks in a row switch sources; the counter resets, so another switch needs two
        // more.
        if (bad_ticks_ >= 2) {
            bad_ticks_ = 0;
            next_source(true);
        }
    }
}

// Resets the delay and failure count for the new URL. The tried set and exhaustion flag are
// cleared only when the normalised name changes or is empty, so sources of one channel accumulate
// in tried_ and fallback does not return to them.
void R33Manager::_on_channel_change(const std::shared_ptr<const Channel>& channel) {
    if (!channel) return;
    last_url_ = std::string(channel->url());
    delay_.reset();
    bad_ticks_ = 0;
    _update_go_live(0);
    const std::string key = normalize_channel_name(channel->name());
    if (key != fallback_key_ || key.empty()) {
        fallback_key_ = key;
        tried_.clear();
        exhausted_ = false;
    }
    tried_.insert(last_url_);
    if (!queue_.empty()) {
        int found = -1;
        // Keeps the last queue position holding this URL; a channel outside the queue drops the
        // queue.
        for (std::size_t i = 0; i < queue_.size(); ++i)
            if (queue_[i]->url() == channel->url()) found = static_cast<int>(i);
        if (found >= 0) {
            queue_index_ = found;
        } else {
            queue_.clear();
            queue_index_ = -1;
        }
    }
    if (card_ && card_->isVisible()) card_->stop();
    if (options_.get(kOsdBanner)) {
        banner_channel_ = channel;
        banner_delay_.start();
    }
}

// Clears the delay and reopens the current channel, through r32 when linked.
void R33Manager::go_live() {
    const auto channel = host_.playback.current_channel();
    if (!channel) return;
    delay_.reset();
    _update_go_live(0);
    if (links_.r32)
        links_.r32->_play(channel);
    else
        host_.playback.play(channel, host::PlayOrigin::Feature);
    // The reopening counts as a channel change only for the banner; the delay is gone already.
    last_url_ = std::string(channel->url());
    _osd(QStringLiteral("⏭ De volta ao vivo"), 2500);
}

// ---- banner and overlay ----

void R33Manager::show_banner_now(std::shared_ptr<const Channel> channel) {
    try {
        if (!channel) channel = host_.playback.current_channel();
        if (!channel || !banner_) return;
        // The number is the channel's 1-based position in R32's visible list; -1 hides it when the
        // channel is absent or r32 is unlinked.
        int number = -1;
        if (links_.r32) {
            const r32::VisibleChannels v = links_.r32->_visible_channels();
            for (std::size_t i = 0; i < v.size(); ++i)
                if (v.at(i).url() == channel->url()) {
                    number = static_cast<int>(i) + 1;
                    break;
                }
        }
        epg::CurrentNext cn;
        // The host clock is the fallback time; the guide's own time replaces it only when the
        // guide lookup succeeds.
        double now = static_cast<double>(host_.clock.now().toSecsSinceEpoch());
        if (links_.guide) {
            try {
                cn = links_.guide->now_next(*channel);
                now = links_.guide->now_seconds();
            } catch (...) {
                swallowed("guia na barra de informacao");
            }
        }
        const bool recording = links_.recording && links_.recording();
        const QString name = qv(channel->name());
        banner_->show_info(number, name, banner_lines(cn.current, cn.next, !name.isEmpty(), now),
                           banner_badge(recording, delay_seconds()));
    } catch (...) {
        swallowed("barra de informacao");
    }
}

// Lists R32's visible rows when there are any; otherwise the first kOverlayFallbackScan entries of
// the full list. The lambda captures the list and rows by shared ownership, so the source stays
// valid after this returns.
void R33Manager::open_overlay() {
    if (!overlay_) return;
    ChannelOverlay::Source source;
    auto all = host_.channels.channels();
    std::shared_ptr<std::vector<std::size_t>> rows;
    ChannelList list;
    if (links_.r32) {
        r32::VisibleChannels v = links_.r32->_visible_channels();
        if (!v.empty()) {
            list = v.list;
            rows = std::make_shared<std::vector<std::size_t>>(std::move(v.rows));
        }
    }
    if (!rows) {
        list = all;
        rows = std::make_shared<std::vector<std::size_t>>();
        for (std::size_t i = 0; list && i < list->size() && i < kOverlayFallbackScan; ++i) rows->push_back(i);
    }
    source.count = rows->size();
    source.at = [list, rows](std::size_t i) -> const Channel& { return (*list)[(*rows)[i]]; };
    // Programme titles are looked up only when the guide has an index.
    if (links_.guide && links_.guide->index())
        source.program = [guide = links_.guide](const Channel& c) {
            const auto cn = guide->now_next(c);
            return cn.current ? qv(cn.current->title) : QString();
        };
    if (auto current = host_.playback.current_channel()) source.current_url = std::string(current->url());
    overlay_->open_with(std::move(source));
}

bool R33Manager::eventFilter(QObject* watched, QEvent* event) {
    (void)watched;
    // Every other event passes through untouched because false is returned.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    QWidget* window = _window();
    if (!fullscreen_ || !window || !window->isActiveWindow() || !overlay_ || overlay_->isVisible()) return false;
    // Typed channel digits: Enter confirms the number.
    if (links_.r32 && !links_.r32->digits().isEmpty()) return false;
    // Accepting ShortcutOverride stops a shortcut from claiming Enter, so it arrives as the
    // KeyPress that opens the overlay.
    if (event->type() == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    open_overlay();
    return true;
}

// ---- fallback ----

void R33Manager::next_source(bool automatic) {
    const auto channel = host_.playback.current_channel();
    if (!channel) return;
    index_.update(host_.channels.channels());
    channel_tester::HealthStore* store = links_.r32 ? &links_.r32->health() : nullptr;
    const auto order = index_.alternatives(*channel, [store](std::string_view url) {
        return store && store->is_broken(url);
    });
    const std::size_t pick = index_.list() ? first_untried(order, *index_.list(), tried_) : static_cast<std::size_t>(-1);
    if (pick == static_cast<std::size_t>(-1)) {
        if (!automatic)
            _osd(QStringLiteral("Não há outra fonte para este canal na lista."), 4000);
        else if (tried_.size() > 1 && !exhausted_)
            _osd(QStringLiteral("Todas as fontes deste canal falharam."), 4000);
        if (automatic) exhausted_ = true;
        return;
    }
    auto next = std::make_shared<const Channel>((*index_.list())[pick]);
    // Recorded before playing, so the next automatic failure moves on to a different source.
    tried_.insert(std::string(next->url()));
    app_log::info(std::string("Fonte reserva (") + (automatic ? "auto" : "manual") + "): " +
                  std::string(channel->name()) + " -> " + std::string(next->name()));
    QString text = QStringLiteral("Fonte reserva: ") + qv(next->name());
    if (automatic) text.prepend(QStringLiteral("⚠ Fonte caiu. "));
    if (links_.r32)
        links_.r32->_play(next);
    else
        host_.playback.play(next, host::PlayOrigin::Feature);
    _osd(text, 4000);
}

// ---- episodes ----

void R33Manager::set_episode_queue(std::vector<std::shared_ptr<const Channel>> episodes, int index) {
    queue_ = std::move(episodes);
    // Example: five episodes with index 7 gives 4, and index -2 gives 0; an empty queue gives -1.
    queue_index_ = queue_.empty() ? -1 : std::clamp(index, 0, static_cast<int>(queue_.size()) - 1);
}

void R33Manager::play_next_episode() {
    if (queue_.empty()) return;
    const int next = queue_index_ + 1;
    // Past the last episode, the queue is dropped and nothing plays.
    if (next >= static_cast<int>(queue_.size())) {
        queue_.clear();
        queue_index_ = -1;
        return;
    }
    queue_index_ = next;
    const auto episode = queue_[static_cast<std::size_t>(next)];
    app_log::info("Proximo episodio: " + std::string(episode->name()));
    // Plays directly with the Catalog origin; the channel-change handler then finds the episode at
    // this queue position.
    host_.playback.play(episode, host::PlayOrigin::Catalog);
}

// ---- media keys ----

void R33Manager::media_key(const QString& action) {
    try {
        if (action == QLatin1String("play")) {
            if (links_.toggle_pause) links_.toggle_pause();
        } else if (action == QLatin1String("next")) {
            if (links_.r32) links_.r32->zap(1);
        } else if (action == QLatin1String("prev")) {
            if (links_.r32) links_.r32->zap(-1);
        } else if (action == QLatin1String("stop")) {
            host_.playback.stop();
        }
    } catch (...) {
        swallowed("tecla de midia");
    }
}

// Returns false in every case. With persist the choice is still saved, and start reads it to call
// this again with persist false.
bool R33Manager::set_global_media_keys(bool enabled, bool persist) {
    if (persist) {
        options_.set(kGlobalMediaKeys, enabled);
        save();
    }
    // No system-wide keys in this build: the application's own shortcuts stay the only ones.
    return false;
}

}  // namespace zelvo::r33
