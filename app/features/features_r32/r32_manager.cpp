/*
 * Implements the R32 layer on top of the host. The constructor reads the settings and health files
 * and wires three single-shot timers: typed digits, resume and guide detection. start() connects
 * host events, binds keys, adds the row badge and filter, the tray, event filters and the menu.
 * shutdown() stops the timers, removes the filters, saves and disables the actions. Channel starts
 * feed the previous/last tracking, and list deliveries start the resume once and the guide
 * detection each time.
 */
#include "features/features_r32/r32_manager.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QWidget>

#include "core/app_log.h"
#include "core/channel_tester.h"
#include "core/redact.h"
#include "core/zapping.h"
#include "features/key_action.h"

namespace zelvo::r32 {
namespace {

// Delays in milliseconds. The digit prompt lasts 100 ms longer than the digit timeout, so "Canal
// nº 12_" is still shown when the commit fires.
constexpr int kDigitTimeoutMs = 1500;
constexpr int kDigitMessageMs = 1600;
constexpr int kResumeDelayMs = 2200;
constexpr int kDetectDelayMs = 1500;

// A string_view need not end in a NUL, so the length is passed explicitly.
QString qv(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Rows are zero-based, numbers one-based: row 0 of "News" gives "1  News".
QString numbered(std::size_t row, const Channel& channel) {
    return QStringLiteral("%1  %2").arg(row + 1).arg(qv(channel.name()));
}

// Widgets that consume plain keys themselves. A non-widget casts to null and so gives false.
bool takes_typing(QObject* watched) {
    auto* widget = qobject_cast<QWidget*>(watched);
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget);
}

}  // namespace

// health_ is shared so the row badge can hold only a weak reference to it.
R32Manager::R32Manager(host::Host& host, SuiteLinks suite, const std::filesystem::path& data_dir)
    : Feature(QStringLiteral("Recursos R32")),
      host_(host),
      suite_(std::move(suite)),
      settings_(std::make_unique<R32Settings>(data_dir / kSettingsFile)),
      health_(std::make_shared<channel_tester::HealthStore>(data_dir / "channel_health.json")) {
    digit_timer_.setSingleShot(true);
    digit_timer_.setInterval(kDigitTimeoutMs);
    connect(&digit_timer_, &QTimer::timeout, this, &R32Manager::_commit_digits);
    resume_timer_.setSingleShot(true);
    resume_timer_.setInterval(kResumeDelayMs);
    connect(&resume_timer_, &QTimer::timeout, this, &R32Manager::_resume);
    detect_timer_.setSingleShot(true);
    detect_timer_.setInterval(kDetectDelayMs);
    // The playlist id is read when the timer fires. Several deliveries within 1.5 s restart the
    // timer, so only the last list is checked.
    connect(&detect_timer_, &QTimer::timeout, this, [this] { _auto_epg(detect_playlist_); });
    connect(settings_.get(), &JsonFileStore::save_failed, this, &R32Manager::_report_save_failure);
    // The list filter asks about every record: it reads a copy, not the map.
    hide_broken_ = settings_->hide_broken();
    // Keeps the copy current whenever the settings report a change.
    connect(settings_.get(), &R32Settings::changed, this, [this] { hide_broken_ = settings_->hide_broken(); });
}

R32Manager::~R32Manager() {
    // Covers destruction without an explicit shutdown; shutdown itself also returns early on a
    // second call.
    if (!shut_down_) shutdown();
}

void R32Manager::start() {
    // Set first so that shutdown saves the settings even if a later step here throws.
    started_ = true;
    connect(&host_.events, &host::HostEvents::channel_started, this,
            [this](std::shared_ptr<const Channel> channel, host::PlayOrigin) { _on_channel_started(channel); });
    connect(&host_.events, &host::HostEvents::list_delivered, this, &R32Manager::on_playlist_loaded);
    _install_keys();
    std::weak_ptr<channel_tester::HealthStore> weak = health_;
    // The weak reference lets the badge show nothing instead of touching a freed store if it
    // outlives this manager.
    host_.channels.add_row_badge([weak](const Channel& c) {
        auto store = weak.lock();
        return store && store->is_broken(c.url()) ? QStringLiteral("⚠ ") : QString();
    });
    host_.channels.add_row_filter([this](const Channel& c) { return filter_keeps(c); });
    _install_tray();
    if (QWidget* window = main_window()) {
        // Watched for minimise events (tray hiding). Kept so shutdown removes the filter from the
        // same window.
        window->installEventFilter(this);
        filtered_window_ = window;
    }
    // An application-wide filter sees key events sent to every widget, which eventFilter needs for
    // the digit and Enter handling.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    _install_menu();
    // Something may already play (a file opened before the layer started).
    if (auto current = host_.playback.current_channel()) _on_channel_started(current);
    // Re-runs the badge and filter over rows that were already on screen.
    refresh_list();
    app_log::info("Recursos R32 instalados");
}

// Idempotent. The timers stop first so no resume, detection or digit commit fires after shutdown.
void R32Manager::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    digit_timer_.stop();
    resume_timer_.stop();
    detect_timer_.stop();
    disconnect(&host_.events, nullptr, this, nullptr);
    try {
        if (tray_) tray_->hide();
    } catch (...) {
        swallowed("bandeja ao fechar");
    }
    // Nothing was changed before start. During a restart after a restore, the restored settings
    // file must not be overwritten.
    if (started_ && !restarting_) save();
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (filtered_window_) filtered_window_->removeEventFilter(this);
    // Disabling the actions leaves their shortcuts inert. Entries whose action was already deleted
    // are null and skipped.
    for (auto& action : actions_)
        if (action) action->setEnabled(false);
    if (auto* tester = host_.chrome.action(QStringLiteral("channel_tester"))) tester->setEnabled(false);
}

// A failed flush also raises save_failed, which reaches _report_save_failure.
bool R32Manager::save() { return settings_->flush(); }

void R32Manager::_report_save_failure(const QString& text) {
    // Once per run: a full disk must not flood the status bar on every channel change.
    if (save_failure_reported_) return;
    save_failure_reported_ = true;
    host_.chrome.show_status(text, 6000);
}

void R32Manager::osd(const QString& text, int ms) {
    if (osd_handler) {
        osd_handler(text, ms);
        return;
    }
    host_.chrome.show_status(text, ms);
}

// ---- the list on screen and the play path ----

VisibleChannels R32Manager::_visible_channels() const {
    VisibleChannels v;
    // No list gives empty rows. Rows past the end are dropped: a list of 10 with rows {3, 12}
    // gives {3}.
    v.list = host_.channels.channels();
    if (!v.list) return v;
    v.rows = host_.channels.current_list_rows();
    const std::size_t n = v.list->size();
    std::erase_if(v.rows, [n](std::size_t i) { return i >= n; });
    return v;
}

bool R32Manager::_play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) {
    if (!channel) return false;
    try {
        // The suite's play path takes precedence and does not receive origin.
        if (suite_.play) return suite_.play(channel);
        return host_.playback.play(channel, origin);
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, "Falha ao reproduzir canal (R32)", std::current_exception());
        return false;
    }
}

// Moves through the rows on screen. The current position is the first visible row whose URL
// matches the playing channel, and zap_target weighs it with the list selection. A failed
// selection is logged but the channel still plays.
void R32Manager::zap(int step) {
    const VisibleChannels v = _visible_channels();
    if (v.empty()) {
        osd(QStringLiteral("Abra um grupo para trocar de canal com PgUp/PgDn."));
        return;
    }
    std::optional<std::size_t> current;
    if (const auto playing = host_.playback.current_channel()) {
        const std::string_view url = playing->url();
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v.at(i).url() == url) {
                current = i;
                break;
            }
    }
    std::optional<std::size_t> selected;
    if (const int s = host_.channels.current_list_selection(); s >= 0) selected = static_cast<std::size_t>(s);
    const std::size_t target = zap_target(current, selected, step, v.size());
    try {
        host_.channels.select_in_current_list(target);
    } catch (...) {
        swallowed("selecao ao trocar de canal");
    }
    // Copies the record into its own shared pointer, so the played channel does not depend on the
    // list staying alive.
    const auto channel = std::make_shared<const Channel>(v.at(target));
    _play(channel);
    osd(numbered(target, *channel));
}

void R32Manager::last_channel() {
    if (!previous_) {
        osd(QStringLiteral("Ainda não há canal anterior."));
        return;
    }
    // Plays a copy; _on_channel_started then swaps previous and current, so pressing L again
    // returns.
    _play(std::make_shared<const Channel>(*previous_));
}

// ---- typed numbers ----

void R32Manager::type_digit(char digit) {
    // Other characters are ignored. Each digit restarts the timer, so the commit comes 1.5 s after
    // the last key.
    if (digit < '0' || digit > '9') return;
    digits_ = QString::fromStdString(push_digit(digits_.toStdString(), digit));
    osd(QStringLiteral("Canal nº ") + digits_ + QStringLiteral("_"), kDigitMessageMs);
    digit_timer_.start();
}

// Keeps only the digits, pushed one by one: "1a2" becomes "12". It starts no timer, so the caller
// commits with _commit_digits.
void R32Manager::set_digits(const QString& digits) {
    std::string kept;
    for (QChar c : digits)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) kept = push_digit(kept, static_cast<char>(c.unicode()));
    digits_ = QString::fromStdString(kept);
}

void R32Manager::_commit_digits() {
    digit_timer_.stop();
    if (digits_.isEmpty()) return;
    const std::string typed = digits_.toStdString();
    // Cleared before the lookup so a number that fails does not linger into the next typing.
    digits_.clear();
    const VisibleChannels v = _visible_channels();
    const auto row = number_to_row(typed, v.size());
    if (!row) {
        // stoll drops leading zeros in the message: "007" shows as 7.
        osd(QStringLiteral("Canal nº %1 não existe nesta lista (%2 canais).").arg(std::stoll(typed)).arg(v.size()));
        return;
    }
    try {
        host_.channels.select_in_current_list(*row);
    } catch (...) {
        swallowed("selecao do numero digitado");
    }
    const auto channel = std::make_shared<const Channel>(v.at(*row));
    _play(channel);
    osd(numbered(*row, *channel));
}

// ---- the watch and the resume ----

void R32Manager::_on_channel_started(const std::shared_ptr<const Channel>& channel) {
    // The same URL starting again changes nothing. Otherwise A then B makes A the previous
    // channel, B again keeps it, and C then makes B the previous.
    if (!channel || channel->url().empty()) return;
    if (last_seen_ && last_seen_->url() == channel->url()) return;
    if (last_seen_) previous_ = last_seen_;
    last_seen_ = channel;
    if (storable_as_last(*channel)) settings_->set_last_channel(*channel);
}

void R32Manager::on_playlist_loaded(const QString& playlist_id) {
    // Resume runs only after the first delivery, guide detection after every delivery; after
    // shutdown neither starts.
    if (shut_down_) return;
    if (!resume_tried_) {
        resume_tried_ = true;
        resume_timer_.start();
    }
    detect_playlist_ = playlist_id;
    detect_timer_.start();
}

// decide_resume weighs the setting, the stored channel, whether something already plays and the
// active list. resume_finished is emitted on every path, including a throw.
void R32Manager::_resume() {
    bool played = false;
    try {
        const auto list = host_.channels.channels();
        const auto stored = settings_->last_channel();
        const auto decision = decide_resume(settings_->resume_last_channel(), stored,
                                            host_.playback.current_channel() != nullptr, list.get());
        if (decision.kind == ResumeDecision::Kind::Play) {
            auto channel = std::make_shared<const Channel>((*list)[decision.row]);
            app_log::info("Retomando ultimo canal: " + std::string(channel->name()));
            played = _play(channel, host::PlayOrigin::Resume);
            osd(QStringLiteral("Retomando: ") + qv(channel->name()), 4000);
        } else if (decision.kind == ResumeDecision::Kind::NotInList) {
            app_log::info("Ultimo canal nao esta na lista ativa; retomada ignorada.");
        }
    } catch (...) {
        swallowed("retomada do ultimo canal");
    }
    emit resume_finished(played);
}

// ---- broken channels ----

bool R32Manager::filter_keeps(const Channel& channel) const {
    // Without hiding, or without any test results, every row is kept without a lookup.
    if (!hide_broken_ || health_->empty()) return true;
    return !health_->is_broken(channel.url());
}

void R32Manager::refresh_list() {
    try {
        host_.channels.refresh_rows();
    } catch (...) {
        swallowed("atualizar lista apos teste de canais");
    }
}

// Stores and saves immediately, then refreshes the rows so the filter applies at once.
void R32Manager::set_hide_broken(bool hide) {
    settings_->set("hide_broken", hide);
    save();
    refresh_list();
}

// ---- keys ----

QAction* R32Manager::_key_action(const QString& name, std::function<void()> handler) {
    auto* action = make_key_action(host_.chrome.dialog_parent(), this, QStringLiteral("r32_"), name, std::move(handler));
    actions_.emplace_back(action);
    return action;
}

void R32Manager::_install_keys() {
    auto& chrome = host_.chrome;
    const std::pair<QKeySequence, QAction*> keys[] = {
        {QKeySequence(Qt::Key_PageUp), _key_action(QStringLiteral("zap_back"), [this] { zap(-1); })},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), _key_action(QStringLiteral("zap_back_ctrl"), [this] { zap(-1); })},
        {QKeySequence(Qt::Key_PageDown), _key_action(QStringLiteral("zap_forward"), [this] { zap(1); })},
        {QKeySequence(Qt::CTRL | Qt::Key_Down), _key_action(QStringLiteral("zap_forward_ctrl"), [this] { zap(1); })},
        {QKeySequence(Qt::Key_L), _key_action(QStringLiteral("last_channel"), [this] { last_channel(); })},
        // Their features bind these actions; until then the keys do nothing.
        {QKeySequence(Qt::Key_R), chrome.action(QStringLiteral("record"))},
        {QKeySequence(Qt::Key_C), chrome.action(QStringLiteral("catchup"))},
        {QKeySequence(Qt::CTRL | Qt::Key_M), chrome.action(QStringLiteral("multiview"))},
    };
    // Actions the chrome did not provide are null and get no shortcut.
    for (const auto& [key, action] : keys)
        if (action) chrome.bind_shortcut(key, action);
    for (int d = 0; d <= 9; ++d) {
        const char digit = static_cast<char>('0' + d);
        // Qt's digit key codes are consecutive, so Key_0 + d is the key for digit d.
        chrome.bind_shortcut(QKeySequence(Qt::Key_0 + d),
                             _key_action(QStringLiteral("digit_%1").arg(d), [this, digit] { type_digit(digit); }));
    }
    chrome.bind_action(QStringLiteral("channel_tester"), [this] { open_tester(); });
}

// Returns true only for Enter while digits are pending. Everything else continues to its target,
// sometimes with the shortcut override accepted.
bool R32Manager::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::WindowStateChange && watched == filtered_window_.data()) {
        _maybe_hide_to_tray();
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        if (digits_.isEmpty()) return false;
        // Pending digits: Enter tunes at once and nothing else sees the key.
        if (type == QEvent::ShortcutOverride) {
            key->accept();
            return true;
        }
        _commit_digits();
        return true;
    }
    // The keypad modifier is masked off so keypad digits count as plain digits.
    if (type == QEvent::ShortcutOverride && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        ((k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_L || k == Qt::Key_R || k == Qt::Key_C) &&
        takes_typing(watched)) {
        key->accept();  // the field gets the key, the shortcut does not fire
    }
    // Sliders, spin boxes, lists of choices and text areas page with these keys themselves.
    if (type == QEvent::ShortcutOverride && key->modifiers() == Qt::NoModifier &&
        (k == Qt::Key_PageUp || k == Qt::Key_PageDown) && takes_typing(watched) && !qobject_cast<QLineEdit*>(watched)) {
        key->accept();
    }
    return false;
}

QWidget* R32Manager::main_window() const {
    QWidget* parent = host_.chrome.dialog_parent();
    // The top-level window holding the dialog parent, or null before the chrome has one.
    return parent ? parent->window() : nullptr;
}

// The R32 check passes only if at least one r32_ action exists and each is enabled with a
// shortcut. It then really writes the settings file. For example, 15 counted and 14 bound reports
// one key missing.
std::vector<Feature::NamedCheck> R32Manager::self_checks() {
    auto r32 = [this]() -> Check {
        if (!started_ || shut_down_) return {false, QStringLiteral("recursos não instalados")};
        std::size_t keys = 0, bound = 0;
        for (const auto& a : actions_) {
            if (!a || !a->objectName().startsWith(QStringLiteral("r32_"))) continue;  // menu entries show keys only
            ++keys;
            if (!a->shortcut().isEmpty() && a->isEnabled()) ++bound;
        }
        if (keys == 0 || bound < keys) return {false, QStringLiteral("atalhos sem tecla: %1").arg(keys - bound)};
        if (!save()) return {false, QStringLiteral("não foi possível gravar %1").arg(settings_->file_name())};
        return {true, QStringLiteral("%1 atalhos, %2, bandeja: %3")
                          .arg(bound)
                          .arg(QString::fromStdString(settings_->path().string()))
                          .arg(tray_ ? QStringLiteral("sim") : QStringLiteral("não"))};
    };
    auto tester = [this]() -> Check {
        auto* action = host_.chrome.action(QStringLiteral("channel_tester"));
        // The tester check looks only at the menu action bound in _install_keys; shutdown disables
        // it, so the check then fails.
        if (!action || !action->isEnabled()) return {false, QStringLiteral("ação do menu não ligada")};
        return {true, QStringLiteral("%1 resultados em %2")
                          .arg(health_->size())
                          .arg(QString::fromStdString(health_->path().string()))};
    };
    return {{QStringLiteral("Recursos R32"), r32}, {QStringLiteral("Teste de canais"), tester}};
}

}  // namespace zelvo::r32
