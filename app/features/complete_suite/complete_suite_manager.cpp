/*
 * Runs the suite feature: the constructor prepares folders, settings and the guide service, and
 * start installs toolbar buttons, the guide label and key shortcuts and starts the one-second
 * tick. Playback goes through play_channel, which hands the channel to the host and can seek to a
 * resume point. Each tick checks the sleep deadline, reports history, and counts failing ticks of
 * a live stream to replay it up to three times. shutdown stops the tick and the guide; it runs
 * once, and the destructor calls it when it has not run.
 */
#include "features/complete_suite/complete_suite_manager.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <system_error>

#include "core/app_log.h"
#include "core/profiles/content_type.h"
#include "features/complete_suite/epg_dialog.h"
#include "features/key_action.h"
#include "media/player.h"

namespace zelvo::suite {
namespace {

// Uses the view's length, so views not ended by a zero byte are read exactly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int kTickMs = 1000;
constexpr int kReconnectDelayMs = 500;
// Reconnect attempts per channel; the count resets only on a good player state or a change of
// channel.
constexpr int kMaxAttempts = 3;
constexpr qint64 kHistoryEveryMs = 5000;

}  // namespace

// A file that is no JSON object gives all defaults; each key of the wrong type keeps its own
// default.
SuiteSettings SuiteSettings::load(const std::filesystem::path& file) {
    SuiteSettings s;
    const json data = storage::load_json(file, json::object());
    if (!data.is_object()) return s;
    if (auto it = data.find("auto_reconnect"); it != data.end() && it->is_boolean()) s.auto_reconnect = it->get<bool>();
    if (auto it = data.find("tmdb_api_key"); it != data.end() && it->is_string()) s.tmdb_api_key = it->get<std::string>();
    return s;
}

CompleteSuiteManager::CompleteSuiteManager(host::Host& host, std::filesystem::path data_dir, epg::EpgHttpOptions http)
    : Feature(QStringLiteral("complete_suite")),
      host_(host),
      data_dir_(std::move(data_dir)),
      suite_dir_(data_dir_ / "complete_suite"),
      screenshots_dir_(data_dir_ / "screenshots") {
    // The runtime validator builds the window without changing the data folder.
    for (const auto& dir : runtime_validation() ? std::vector<std::filesystem::path>{}
                                                : std::vector<std::filesystem::path>{suite_dir_, screenshots_dir_,
                                                                                     data_dir_ / "updates"}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // A folder that cannot be made is only logged; construction goes on.
        if (ec) app_log::warning("Nao foi possivel criar " + dir.string() + ": " + ec.message());
    }
    settings_ = SuiteSettings::load(suite_dir_ / "suite_settings.json");
    // Made here rather than in start, so guide() is usable before start.
    guide_ = std::make_unique<GuideService>(suite_dir_, host_.jobs, host_.clock, http);
    tick_timer_.setInterval(kTickMs);
    connect(&tick_timer_, &QTimer::timeout, this, &CompleteSuiteManager::tick);
}

CompleteSuiteManager::~CompleteSuiteManager() {
    if (!shut_down_) shutdown();
    // The dialog is deleted here if it still exists, since shutdown only closes it.
    if (epg_dialog_) delete epg_dialog_.data();
}

void CompleteSuiteManager::start() {
    _install_toolbar();
    _install_label();
    _install_shortcuts();
    host_.chrome.provide_guide(guide_.get());
    // A user stop blocks reconnecting until a successful play or a new channel clears it.
    connect(&host_.events, &host::HostEvents::user_stopped, this, &CompleteSuiteManager::mark_manual_stop);
    connect(&host_.events, &host::HostEvents::closing, this, [this] { guide_->shutdown(); });
    connect(guide_.get(), &GuideService::index_changed, this, &CompleteSuiteManager::update_epg_label);
    connect(guide_.get(), &GuideService::load_finished, this, &CompleteSuiteManager::update_epg_label);
    tick_timer_.start();
    // Sets the first text before any guide data arrives.
    update_epg_label();
    // Under the runtime validator nothing goes to the network.
    guide_->start(runtime_validation() ? std::numeric_limits<int>::max() / 2 : 2500);
}

void CompleteSuiteManager::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    tick_timer_.stop();
    // The sleep timer is switched off too, since no tick will check it anymore.
    sleep_deadline_ms_ = -1;
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    guide_->shutdown();
    host_.chrome.provide_guide(nullptr);
    // Deleting the watch drops its connections, so a pending resume seek never fires.
    if (resume_watch_) delete resume_watch_.data();
    if (epg_dialog_) epg_dialog_->close();
}

// ---- install ----

void CompleteSuiteManager::_install_toolbar() {
    auto& chrome = host_.chrome;
    // The action is looked up at each click, so one bound after this runs still works once
    // enabled.
    auto trigger = [&chrome](const char* id) {
        return [&chrome, id] {
            if (QAction* a = chrome.action(QLatin1String(id)); a && a->isEnabled()) a->trigger();
        };
    };
    QPushButton* home = chrome.add_toolbar_button(host::ToolbarSlot::BeforeFilms, QStringLiteral("btn_home_top"),
                                                  QStringLiteral("home.svg"), QStringLiteral("Home / Continuar assistindo"),
                                                  trigger("home"));
    QPushButton* search = chrome.add_toolbar_button(host::ToolbarSlot::AfterSeries, QStringLiteral("btn_search_top"),
                                                    QStringLiteral("search.svg"), QStringLiteral("Busca global"),
                                                    trigger("search"));
    chrome.add_toolbar_button(host::ToolbarSlot::AfterSeries, QStringLiteral("btn_guide_top"), QStringLiteral("guide.svg"),
                              QStringLiteral("EPG / Guia de programação"), [this] { open_epg(); });
    chrome.add_toolbar_button(host::ToolbarSlot::AfterSeries, QStringLiteral("btn_more_top"), QStringLiteral("more.svg"),
                              QStringLiteral("Mais recursos"), [this] { open_center(); });
    // Home and search belong to the profiles feature: enabled once it binds their actions.
    for (auto [button, id] : {std::pair{home, "home"}, std::pair{search, "search"}}) {
        QAction* a = chrome.action(QLatin1String(id));
        if (!button) continue;
        // A button whose action is missing now stays disabled; with an action it follows its
        // enabled state through changed.
        button->setEnabled(a && a->isEnabled());
        if (a) connect(a, &QAction::changed, button, [button, a] { button->setEnabled(a->isEnabled()); });
    }
}

void CompleteSuiteManager::_install_label() {
    auto* label = new QLabel(QStringLiteral("EPG: —"));
    label->setObjectName(QStringLiteral("epg_label"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #76D7FF; font-size: 10px; font-weight: 700;"));
    // Without an info column the label is dropped and epg_label_ stays null, which makes
    // update_epg_label do nothing.
    if (!host_.chrome.add_info_item(label)) {
        delete label;
        try {
            throw std::runtime_error("painel de informacoes sem coluna de detalhes");
        } catch (...) {
            swallowed("update_epg_label");
        }
        return;
    }
    epg_label_ = label;
}

QAction* CompleteSuiteManager::_key_action(const QString& name, std::function<void()> handler) {
    auto* action = make_key_action(host_.chrome.dialog_parent(), this, QStringLiteral("suite_"), name, std::move(handler));
    // Kept so the suite holds every key action it made.
    key_actions_.push_back(action);
    return action;
}

void CompleteSuiteManager::_install_shortcuts() {
    auto& chrome = host_.chrome;
    // H, Ctrl+F, Backspace and M reuse the host's actions and are skipped when the host has none;
    // the rest are the suite's own.
    const std::pair<QKeySequence, QAction*> keys[] = {
        {QKeySequence(Qt::Key_H), chrome.action(QStringLiteral("home"))},
        {QKeySequence(Qt::Key_G), _key_action(QStringLiteral("open_epg"), [this] { open_epg(); })},
        {QKeySequence(Qt::CTRL | Qt::Key_F), chrome.action(QStringLiteral("search"))},
        {QKeySequence(Qt::Key_P), _key_action(QStringLiteral("player_plus"), [this] { open_player_plus(); })},
        {QKeySequence(Qt::Key_Space), _key_action(QStringLiteral("toggle_pause"), [this] { toggle_pause(); })},
        {QKeySequence(Qt::Key_Left), _key_action(QStringLiteral("seek_back"), [this] { seek(-10000); })},
        {QKeySequence(Qt::Key_Right), _key_action(QStringLiteral("seek_forward"), [this] { seek(10000); })},
        {QKeySequence(Qt::Key_Up), _key_action(QStringLiteral("volume_up"), [this] { adjust_volume(5); })},
        {QKeySequence(Qt::Key_Down), _key_action(QStringLiteral("volume_down"), [this] { adjust_volume(-5); })},
        {QKeySequence(Qt::Key_Backspace), chrome.action(QStringLiteral("groups_overview"))},
        {QKeySequence(Qt::Key_M), chrome.action(QStringLiteral("mute"))},
    };
    for (const auto& [key, action] : keys)
        if (action) chrome.bind_shortcut(key, action);
    // Installed on the application so the filter sees ShortcutOverride for every widget.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool CompleteSuiteManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Only keys without modifiers (the keypad flag aside) are considered, so Ctrl+F never yields
    // here.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (key->key()) {
    case Qt::Key_H: case Qt::Key_G: case Qt::Key_P: case Qt::Key_M: case Qt::Key_Space: case Qt::Key_Backspace:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: break;
    default: return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool takes_keys = qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                            qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                            qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget);
    if (takes_keys) key->accept();  // the widget gets the key, the shortcut does not fire
    // Always false: the event still reaches its target; only acceptance changes who gets the key.
    return false;
}

// ---- play path ----

bool CompleteSuiteManager::play_channel(const std::shared_ptr<const Channel>& channel, qint64 resume_ms) {
    if (shut_down_ || !channel || channel->url().empty()) return false;
    // A resume watch from an earlier play is removed first, so its seek never lands on the new
    // channel.
    if (resume_watch_) delete resume_watch_.data();
    if (!host_.playback.play(channel, host::PlayOrigin::Suite)) return false;
    // A successful play clears a user stop, so reconnecting is allowed again.
    manual_stop_ = false;
    media::Player* player = host_.playback.main_player();
    if (resume_ms <= 0 || !player) return true;
    // Seek once the player says it can: playing and seekable (not a guessed delay).
    auto* watch = new QObject(this);
    resume_watch_ = watch;
    // Connected to three signals and run at each until the player is playing and seekable; the
    // seek then happens once, since deleting the watch disconnects all three.
    auto try_seek = [this, watch, player, resume_ms] {
        if (player->state() != media::PlayerState::Playing || player->seekable() != true) return;
        player->set_time_ms(resume_ms);
        watch->deleteLater();
        resume_watch_ = nullptr;
    };
    connect(player, &media::Player::playing, watch, try_seek);
    connect(player, &media::Player::time_changed, watch, try_seek);
    connect(player, &media::Player::length_changed, watch, try_seek);
    return true;
}

void CompleteSuiteManager::mark_manual_stop() {
    manual_stop_ = true;
    bad_ticks_ = 0;
}

void CompleteSuiteManager::toggle_pause() {
    media::Player* player = host_.playback.main_player();
    if (!player) return;
    try {
        // Pauses when not paused, else resumes: Paused gives set_paused(false), any other state
        // gives true.
        host_.playback.set_paused(player->state() != media::PlayerState::Paused);
    } catch (...) {
        swallowed("toggle_pause");
    }
}

void CompleteSuiteManager::seek(qint64 delta_ms) {
    media::Player* player = host_.playback.main_player();
    if (!player) return;
    try {
        // Clamped at zero: at 4000 ms a seek of −10000 lands on 0.
        player->set_time_ms(std::max<qint64>(0, player->time_ms() + delta_ms));
    } catch (...) {
        swallowed("seek");
    }
}

void CompleteSuiteManager::adjust_volume(int step) {
    // Kept in 0..100: at 98, +5 gives 100.
    host_.playback.set_volume(std::clamp(host_.playback.volume() + step, 0, 100));
}

void CompleteSuiteManager::set_sleep_timer(int minutes) {
    if (minutes <= 0) {
        sleep_deadline_ms_ = -1;
        return;
    }
    // Thirty minutes gives now plus 1 800 000 ms on the host's monotonic clock.
    sleep_deadline_ms_ = host_.clock.monotonic_ms() + static_cast<qint64>(minutes) * 60'000;
    host_.chrome.show_status(QStringLiteral("Sleep timer: %1 minutos").arg(minutes));
}

// ---- tick ----

void CompleteSuiteManager::tick() {
    if (shut_down_) return;
    // ticked is emitted after each tick's work is done.
    _tick();
    emit ticked();
}

void CompleteSuiteManager::_tick() {
    // The sleep timer runs on the host's clock, checked every tick.
    if (sleep_deadline_ms_ >= 0 && host_.clock.monotonic_ms() >= sleep_deadline_ms_) {
        sleep_deadline_ms_ = -1;
        // Marked as a user stop, so the stop it causes is not reconnected.
        mark_manual_stop();
        host_.playback.stop();
    }
    const auto channel = host_.playback.current_channel();
    const std::string url = channel ? std::string(channel->url()) : std::string();
    // A change of URL, including to none when playback stops, resets the failure counts; the
    // history start and the label update run only when a channel with a URL is current.
    if (url != last_url_) {
        last_url_ = url;
        if (!url.empty()) manual_stop_ = false;
        bad_ticks_ = 0;
        attempts_ = 0;
        if (channel && !url.empty()) {
            last_history_save_ms_ = host_.clock.monotonic_ms();
            if (on_history_start) on_history_start(*channel);
            update_epg_label();
        }
    }
    if (!channel || url.empty()) return;
    media::Player* player = host_.playback.main_player();
    if (!player) return;
    const media::PlayerState state = player->state();
    // Progress is reported once at least five seconds have passed since the start or the last
    // report.
    if (host_.clock.monotonic_ms() - last_history_save_ms_ >= kHistoryEveryMs) {
        last_history_save_ms_ = host_.clock.monotonic_ms();
        if (on_history_progress) on_history_progress(*channel, player->time_ms(), player->length_ms());
    }
    // Only live channels, with auto reconnect on and no user stop, are reconnected.
    if (!settings_.auto_reconnect || manual_stop_ || !profiles::is_live(*channel)) return;
    switch (state) {
    case media::PlayerState::Error:
    case media::PlayerState::Ended: ++bad_ticks_; break;
    // A media just opened reports nothing yet: like opening, it leaves the counts alone.
    case media::PlayerState::Idle:
    case media::PlayerState::Opening:
    case media::PlayerState::Buffering: break;
    default:
        bad_ticks_ = 0;
        attempts_ = 0;
    }
    // Two bad ticks with no good state between start an attempt: Error at two ticks makes attempt
    // 1. After three attempts nothing more happens until a good state or a new channel resets
    // attempts_.
    if (bad_ticks_ < 2 || attempts_ >= kMaxAttempts) return;
    bad_ticks_ = 0;
    const int attempt = ++attempts_;
    host_.chrome.show_status(QStringLiteral("Reconectando… tentativa %1/%2").arg(attempt).arg(kMaxAttempts));
    emit reconnect_scheduled(attempt);
    // The replay keeps the same URL, so last_url_ does not change and attempts_ keeps counting
    // across replays.
    QTimer::singleShot(kReconnectDelayMs, this, [this, url, attempt] {
        // Dropped when the user stopped or another channel started meanwhile.
        const auto now_playing = host_.playback.current_channel();
        if (shut_down_ || manual_stop_ || host_.jobs.closing() || !now_playing || now_playing->url() != url) return;
        if (play_channel(now_playing)) emit reconnect_replayed(attempt);
    });
}

// ---- guide ----

void CompleteSuiteManager::update_epg_label() {
    if (!epg_label_) return;
    const auto channel = host_.playback.current_channel();
    if (!channel) {
        epg_label_->setText(QStringLiteral("EPG: —"));
        return;
    }
    const auto cn = guide_->now_next(*channel);
    // Three texts: a dash with no channel, "sem informação" when the guide knows neither
    // programme, else now and next with a dash for the missing one.
    if (!cn.current && !cn.next) {
        epg_label_->setText(QStringLiteral("EPG: sem informação"));
        return;
    }
    epg_label_->setText(QStringLiteral("Agora: ") + (cn.current ? qs(cn.current->title) : QStringLiteral("—")) +
                        QStringLiteral("\nPróximo: ") + (cn.next ? qs(cn.next->title) : QStringLiteral("—")));
}

void CompleteSuiteManager::open_epg(QWidget* over) {
    const auto index = guide_->index();
    QAction* grid = host_.chrome.action(QStringLiteral("guide"));
    // The host's guide grid is preferred when the guide has entries and that action is enabled;
    // otherwise the suite's own dialog is shown.
    if (index && !index->empty() && grid && grid->isEnabled()) {
        grid->trigger();
        return;
    }
    // One dialog at a time: an open one is raised instead; epg_dialog_ turns null when it is
    // destroyed.
    if (epg_dialog_) {
        epg_dialog_->raise();
        epg_dialog_->activateWindow();
        return;
    }
    // Channels chosen in the dialog play through play_channel, so they follow the suite's play
    // path.
    auto* dialog = new EPGDialog(*guide_, host_.channels, host_.translator,
                                 [this](std::shared_ptr<const Channel> channel) { play_channel(channel); },
                                 over ? over : host_.chrome.dialog_parent());
    epg_dialog_ = dialog;
    _show(dialog);
}

}  // namespace zelvo::suite

namespace zelvo::suite {

// Null when no dialog exists or it is not an EPGDialog.
EPGDialog* CompleteSuiteManager::epg_dialog() const { return qobject_cast<EPGDialog*>(epg_dialog_.data()); }

}  // namespace zelvo::suite
