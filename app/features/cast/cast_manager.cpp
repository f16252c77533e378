/*
 * Casts the main player to a network renderer through libVLC. A RendererDiscoverer fills devices_
 * and its additions and losses are re-emitted. cast_to sets the renderer on the player and replays
 * the current channel; stop_cast clears the renderer and replays locally. A cast starts in the
 * connecting state and leaves it only when on_time sees steady playback, while connect_timer_ and
 * player errors end it through fail(). Player signals are connected per cast in player_links_ and
 * dropped on stop.
 */
#include "features/cast/cast_manager.h"

#include <QAction>
#include <QStringDecoder>

#include "core/app_log.h"
#include "features/cast/cast_dialog.h"
#include "media/player.h"

namespace zelvo::cast {

namespace {
std::string utf8(const QString& s) {
    return s.toStdString();
}
}  // namespace

CastManager::CastManager(host::PlaybackHost& playback, host::WindowChrome& chrome, PlayPath play,
                         Timings timings)
    : Feature(QStringLiteral("Transmissao para TV")),
      playback_(playback),
      chrome_(chrome),
      play_(std::move(play)),
      timings_(timings) {
    connect_timer_.setSingleShot(true);
    // Acts only while still connecting. on_time stops this timer once playback is steady.
    connect(&connect_timer_, &QTimer::timeout, this, [this] {
        if (connecting()) {
            app_log::warning("Transmissao sem resposta do dispositivo (" + utf8(cast_name_) + ")");
            fail();
        }
    });
}

CastManager::~CastManager() {
    shutdown();
}

void CastManager::start() {
    // Only the menu entry is added here; discovery waits until the dialog opens.
    menu_entry_ = chrome_.add_menu_action(host::Menu::R33,
                                          QStringLiteral("📺 Transmitir para a TV (Chromecast)..."),
                                          [this] { open_dialog(); });
    if (menu_entry_) menu_entry_->setObjectName(QStringLiteral("action_cast"));
}

void CastManager::shutdown() {
    // One-shot. The teardown runs in order: dialog, timer, player links, renderer, discoverer,
    // then the stored items.
    if (shut_down_) return;
    shut_down_ = true;
    if (dialog_) dialog_->reject();
    connect_timer_.stop();
    unwatch_player();
    if (casting()) clear_renderer();
    // The discoverer goes before the manager, the items it announced after it.
    stop_discovery();
    devices_.clear();
    cast_item_ = {};
    cast_name_.clear();
    connecting_ = false;
}

bool CastManager::start_discovery() {
    // A running discoverer is reused as it is.
    if (discoverer_ && discoverer_->running()) return true;
    media::Player* player = playback_.main_player();
    // With no player, after shutdown, or when runtime_validation() holds, discovery is marked
    // unavailable without creating a discoverer.
    if (!player || shut_down_ || runtime_validation()) {
        unavailable_ = true;
        app_log::warning("Nenhum descobridor de Chromecast disponivel neste VLC");
        return false;
    }
    auto discoverer = std::make_unique<media::RendererDiscoverer>(*player);
    connect(discoverer.get(), &media::RendererDiscoverer::added, this, &CastManager::on_added);
    connect(discoverer.get(), &media::RendererDiscoverer::deleted, this, &CastManager::on_deleted);
    // module_name() later reports which of the two modules the discoverer is using.
    if (!discoverer->start({"microdns_renderer", "avahi_renderer"})) {
        unavailable_ = true;
        app_log::warning("Nenhum descobridor de Chromecast disponivel neste VLC");
        return false;
    }
    unavailable_ = false;
    app_log::info("Procurando Chromecast/TV na rede (" + discoverer->module_name() + ")");
    // Stored only after a successful start, so a failed start leaves discoverer_ as it was.
    discoverer_ = std::move(discoverer);
    return true;
}

void CastManager::stop_discovery() {
    if (!discoverer_) return;
    discoverer_->stop();
    discoverer_.reset();
}

QString CastManager::item_name(const media::RendererItem& item) {
    const std::string raw = item.name();
    // Invalid UTF-8 becomes NUL characters, which are then removed. A name left blank after
    // trimming becomes "Dispositivo".
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull);
    QString name = decode(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
    name.remove(QChar(u'\0'));
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Dispositivo") : name;
}

void CastManager::on_added(const media::RendererItem& item) {
    try {
        // Exceptions are swallowed here because this runs from the discoverer's signal.
        devices_.push_back(item);
        emit found(item);
    } catch (...) {
        app_log::swallowed("dispositivo encontrado");
    }
}

void CastManager::on_deleted(const media::RendererItem& item) {
    try {
        // Removes every stored item that is the same device, not only the first.
        std::erase_if(devices_, [&](const media::RendererItem& d) { return d.same_as(item); });
        emit lost(item);
    } catch (...) {
        app_log::swallowed("dispositivo perdido");
    }
}

bool CastManager::cast_to(const media::RendererItem& item, QString* error) {
    const QString refused = QStringLiteral("O VLC recusou o dispositivo.");
    media::Player* player = playback_.main_player();
    // Fails without touching any state on an empty item, no player, or a nonzero set_renderer
    // result.
    if (item.empty() || !player || player->set_renderer(item) != 0) {
        if (error) *error = refused;
        return false;
    }
    cast_item_ = item;
    cast_name_ = item_name(item);
    app_log::info("Transmitindo para " + utf8(cast_name_));
    // Resets the steady-time detector that on_time reads.
    connecting_ = true;
    played_ = false;
    first_time_ = -1;
    clock_.start();
    connect_timer_.stop();
    watch_player();
    emit cast_changed();
    // Replaying restarts the current channel so that it goes to the renderer.
    replay();
    // Without a channel the limit runs from the next play (watch_player's opening).
    if (playback_.current_channel()) connect_timer_.start(timings_.connect_limit_ms);
    return true;
}

void CastManager::stop_cast() {
    // A call with no cast running does nothing, not even a replay.
    if (!casting()) return;
    connect_timer_.stop();
    unwatch_player();
    clear_renderer();
    app_log::info("Transmissao encerrada (" + utf8(cast_name_) + ")");
    cast_item_ = {};
    cast_name_.clear();
    connecting_ = false;
    emit cast_changed();
    // Replays the channel locally now that the renderer is cleared.
    replay();
}

QString CastManager::failure_text() {
    return QStringLiteral("Falha ao transmitir: o dispositivo não respondeu.");
}

void CastManager::fail() {
    if (!casting()) return;
    const QString text = failure_text();
    chrome_.show_status(text);
    // Stops first and only then emits cast_failed, so the dialog's handler refreshes after the
    // cast is torn down.
    stop_cast();
    emit cast_failed(text);
}

bool CastManager::clear_renderer() {
    media::Player* player = playback_.main_player();
    // Setting an empty item removes the renderer from the player.
    if (!player || player->set_renderer(media::RendererItem{}) != 0) {
        app_log::warning("Falha ao remover o dispositivo de transmissao do player");
        return false;
    }
    return true;
}

void CastManager::replay() {
    auto channel = playback_.current_channel();
    // Does nothing without a current channel or a play callback.
    if (!channel || !play_) return;
    play_(channel);
}

void CastManager::watch_player() {
    // Drops the links from any previous cast, so each signal is connected once.
    unwatch_player();
    media::Player* player = playback_.main_player();
    if (!player) return;
    player_links_.push_back(connect(player, &media::Player::opening, this, [this] {
        // A timer that is already running is not restarted by a later opening.
        if (connecting_ && !connect_timer_.isActive())
            connect_timer_.start(timings_.connect_limit_ms);
    }));
    player_links_.push_back(
        connect(player, &media::Player::playing, this, [this] { played_ = true; }));
    player_links_.push_back(
        connect(player, &media::Player::time_changed, this, &CastManager::on_time));
    player_links_.push_back(connect(player, &media::Player::error_occurred, this, [this] {
        if (!casting()) return;
        app_log::warning("Erro do player durante a transmissao (" + utf8(cast_name_) + ")");
        fail();
    }));
}

void CastManager::unwatch_player() {
    for (auto& link : player_links_) disconnect(link);
    player_links_.clear();
}

void CastManager::on_time(qint64 ms) {
    // Time updates count only while connecting and after the player has reported playing.
    if (!connecting_ || !played_) return;
    // The device plays when the time runs steadily: libVLC's time may jump once while the stream
    // chain settles even with no device answering, so a single advance proves nothing.
    const qint64 now = clock_.elapsed();
    // The window restarts on the first sample, on a time that does not move forward, or when more
    // than kMaxSampleGapMs of wall time passed since the last sample. Success needs kSteadyMs of
    // wall time together with at least kSteadyMs/2 of media time.
    if (first_time_ < 0 || ms <= last_time_ || now - last_sample_ > kMaxSampleGapMs) {
        first_time_ = ms;
        first_sample_ = now;
    } else if (now - first_sample_ >= kSteadyMs && ms - first_time_ >= kSteadyMs / 2) {
        connecting_ = false;
        connect_timer_.stop();
        app_log::info("Dispositivo reproduzindo (" + utf8(cast_name_) + ")");
        emit cast_changed();
    }
    last_time_ = ms;
    last_sample_ = now;
}

void CastManager::open_dialog() {
    // Blocked after shutdown or while a dialog is open. dialog_ turns null again once the stack
    // dialog is destroyed.
    if (shut_down_ || dialog_) return;
    CastDialog dialog(*this, chrome_.dialog_parent());
    dialog_ = &dialog;
    dialog.exec();
}

}  // namespace zelvo::cast
