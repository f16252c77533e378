/*
 * Shows a second channel in a small floating window, video only, next to the main player, and can
 * give it sound while the main screen is paused. A selector picks the channel from the main list
 * or from a dedicated PiP list that is loaded on demand, and the choice plays in a silent player
 * attached to the window's surface. The window snaps to a corner of the main window unless the
 * user moves it, and its size is saved once resizing settles. Swapping trades the PiP channel with
 * the main one. When the main screen pauses, a second, audible player opens the same stream in the
 * window and copies the main volume, mute and device; a 500 ms timer ends this takeover when the
 * main player resumes or the PiP changes.
 */
#include "features/pip/pip_feature.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <stdexcept>

#include "core/app_log.h"
#include "core/audio_engine.h"
#include "core/favorites_store.h"
#include "core/redact.h"
#include "core/settings_store.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/pip/pip_selector.h"
#include "features/pip/pip_window.h"
#include "media/engines.h"
#include "media/player.h"
#include "ui/error_text.h"
#include "ui/video_frame.h"

namespace zelvo {
namespace {

QString qv(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString name_of(const Channel& c) { return c.name().empty() ? QStringLiteral("Canal") : qv(c.name()); }

const QString kSilentHint = QStringLiteral("🔇 MUDO • ⇄ TROCAR envia este canal para a tela principal");
const QString kTakeoverKey = QStringLiteral("pip_takeover_on_pause");

}  // namespace

PipFeature::PipFeature(host::Host& host) : Feature(QStringLiteral("PiP")), host_(host) {
    size_timer_.setSingleShot(true);
    size_timer_.setInterval(500);
    // The timer is single-shot and restarts on every resize, so only a size held for 500 ms is
    // stored, as a [width, height] array under pip_size.
    connect(&size_timer_, &QTimer::timeout, this, [this] {
        if (!window_) return;
        host_.channels.settings().set("pip_size", nlohmann::ordered_json::array({window_->width(), window_->height()}));
    });
    // This repeating poll runs only while a takeover is active: takeover_on_main_paused starts it
    // and takeover_end stops it.
    takeover_timer_.setInterval(500);
    connect(&takeover_timer_, &QTimer::timeout, this, [this] { takeover_tick(); });
}

PipFeature::~PipFeature() {
    // Players go before the window they draw into.
    audible_.reset();
    pip_player_.reset();
    delete window_.data();
}

QWidget* PipFeature::main_window() const {
    QWidget* parent = host_.chrome.dialog_parent();
    // Returns the top-level window of the dialog parent, or null when there is none; positioning
    // and the modal check both use it.
    return parent ? parent->window() : nullptr;
}

void PipFeature::start() {
    started_ = true;
    host_.chrome.bind_action(QStringLiteral("pip"), [this] { play_selected_in_pip(); });
    takeover_entry_ = host_.chrome.add_menu_action(host::Menu::View, QStringLiteral("PiP assume com som ao pausar a tela principal"),
                                                   [this] {
                                                       // The checked state of the menu entry becomes the
                                                       // setting, and turning it off ends a running
                                                       // takeover and brings the silent player back.
                                                       const bool on = takeover_entry_ && takeover_entry_->isChecked();
                                                       host_.channels.settings().set(kTakeoverKey.toStdString(), on);
                                                       if (!on) takeover_end(true);
                                                   });
    if (takeover_entry_) {
        takeover_entry_->setObjectName(QStringLiteral("action_pip_takeover"));
        takeover_entry_->setCheckable(true);
        // The setting defaults to on, and any stored value other than false counts as on.
        takeover_entry_->setChecked(host_.channels.settings().value(kTakeoverKey.toStdString(), true) != false);
    }
    auto& events = host_.events;
    connect(&events, &host::HostEvents::pip_list_delivered, this, [this] {
        // The dedicated list has arrived, so the selector opens shortly after, but only if a
        // request is still pending.
        if (pending_) schedule_selector(120);
    });
    connect(&events, &host::HostEvents::pip_list_failed, this, [this] { pending_ = false; });
    connect(&events, &host::HostEvents::pause_changed, this, [this](bool paused) {
        pause_requested_ = paused;
        // Resuming ends any takeover and restores the silent PiP.
        if (!paused) return takeover_end(true);
        // libVLC reports the pause on its own time: its event also runs the check.
        media::Player* main = host_.playback.main_player();
        // Connects once per main player instance and replaces the connection made to a previous
        // player; the 150 ms check below also runs, and either one may act first.
        if (main && main != watched_main_) {
            disconnect(main_paused_);
            watched_main_ = main;
            main_paused_ = connect(main, &media::Player::paused, this, [this] {
                if (pause_requested_) QTimer::singleShot(0, this, [this] { takeover_check(); });
            });
        }
        QTimer::singleShot(150, this, [this] { takeover_check(); });
    });
    connect(&events, &host::HostEvents::geometry_changed, this, [this] {
        // Deferred and not forced, so a window the user moved stays where it is.
        QTimer::singleShot(0, this, [this] { position_pip_window(false); });
    });
    connect(&events, &host::HostEvents::fullscreen_changed, this, [this](bool fullscreen) {
        if (!window_) return;
        if (fullscreen) {
            // Entering fullscreen records whether the PiP was showing and raises it on the next
            // loop turn. Leaving fullscreen shows it again only if it was showing, then forces it
            // back to its corner 80 ms later.
            visible_before_fullscreen_ = window_->isVisible();
            if (visible_before_fullscreen_) QTimer::singleShot(0, this, [this] {
                if (window_) window_->raise();
            });
        } else if (visible_before_fullscreen_) {
            window_->show();
            window_->raise();
            QTimer::singleShot(80, this, [this] { position_pip_window(true); });
        }
    });
    connect(&events, &host::HostEvents::closing, this, [this] { pending_ = false; });
}

void PipFeature::shutdown() {
    if (!started_) return;
    started_ = false;
    pending_ = false;
    size_timer_.stop();
    // The takeover ends first, without restoring, so the audible player stops before the silent
    // one is released; the window is then hidden but not deleted.
    takeover_end(false);
    takeover_timer_.stop();
    audible_.reset();
    if (pip_player_) pip_player_->stop();
    pip_player_.reset();
    if (window_) window_->hide();
}

// ---- the selector ----

void PipFeature::play_selected_in_pip() {
    // With a dedicated PiP list the selector waits for that list: it opens at once if the list is
    // loaded, else after pip_list_delivered. pending_ records the request, and pip_list_failed
    // drops it.
    if (pip::dedicated_enabled(host_.channels.settings().map())) {
        pending_ = true;
        if (auto list = host_.channels.pip_channels(); list && !list->empty()) schedule_selector(0);
        else host_.channels.load_pip_list();
        return;
    }
    pending_ = false;
    auto list = host_.channels.channels();
    // In main-list mode a loaded, non-empty list is required before the selector opens.
    if (!list || list->empty()) {
        QMessageBox::information(host_.chrome.dialog_parent(), QStringLiteral("PiP"),
                                 host_.translator.text(QStringLiteral(
                                     "Carregue uma playlist antes de escolher um canal para o PiP.")));
        return;
    }
    open_selector();
}

void PipFeature::schedule_selector(int delay_ms) {
    pending_ = true;
    // Each new request starts its retry count from zero.
    retry_count_ = 0;
    QTimer::singleShot(delay_ms, this, [this] { try_open_selector(); });
}

void PipFeature::try_open_selector() {
    // opening_ blocks a second open while processEvents below runs pending events.
    if (!pending_ || opening_ || !started_) return;
    QWidget* modal = QApplication::activeModalWidget();
    // Opening is blocked while the loading indicator shows or another modal window is active.
    // After max_retries attempts, retry_interval_ms apart, the selector opens anyway.
    const bool blocked = host_.channels.loading_shown() || (modal && modal != main_window());
    if (blocked && retry_count_ < max_retries) {
        ++retry_count_;
        QTimer::singleShot(retry_interval_ms, this, [this] { try_open_selector(); });
        return;
    }
    pending_ = false;
    retry_count_ = 0;
    opening_ = true;
    // The main window is raised and activated, and pending events run, so the selector comes up
    // over it.
    if (QWidget* w = main_window()) {
        w->raise();
        w->activateWindow();
    }
    QCoreApplication::processEvents();
    open_selector();
    opening_ = false;
}

void PipFeature::open_selector() {
    try {
        const auto& settings = host_.channels.settings().map();
        const bool dedicated = pip::dedicated_enabled(settings);
        ChannelList list = dedicated ? host_.channels.pip_channels() : host_.channels.channels();
        const auto current = host_.playback.current_channel();
        const std::string main_url = current ? std::string(current->url()) : std::string();
        std::vector<std::size_t> eligible;
        if (list) {
            auto& channels = host_.channels;
            pip::Keeps keeps;
            // A row filter is passed only when the source has filters; otherwise keeps stays
            // empty. The main URL is empty when nothing is playing.
            if (channels.has_row_filters()) keeps = [&channels](const Channel& c) { return channels.keeps(c); };
            eligible = pip::eligible_rows(*list, main_url, keeps);
        }
        if (eligible.empty()) {
            QMessageBox::information(host_.chrome.dialog_parent(), QStringLiteral("PiP"),
                                     host_.translator.text(QStringLiteral(
                                         "Não há outro canal disponível para abrir no PiP.")));
            return;
        }
        QString main_text = QStringLiteral("Nenhum canal em reprodução");
        if (current) main_text = current->name().empty() ? QStringLiteral("Canal atual") : qv(current->name());
        pip_ui::PiPChannelSelectorDialog dialog(
            {list, std::move(eligible), main_text, pip::source_name(settings)}, host_.channels.pip_favorites(),
            [this](const QString& text) { host_.chrome.show_status(host_.translator.text(text)); },
            host_.chrome.dialog_parent());
        // Translation runs on the next loop turn once the dialog is built; using the dialog as
        // context drops the call if the dialog is gone by then.
        QTimer::singleShot(0, &dialog, [this, &dialog] { host_.translator.translate_tree(&dialog); });
        // The dialog is first shown non-modally and events are processed, so selector_opening
        // listeners get a visible dialog before exec starts the modal loop.
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
        QCoreApplication::processEvents();
        emit selector_opening();
        // Closed already while pending events ran: its answer stands, it is not shown again.
        const int result = dialog.isVisible() ? dialog.exec() : dialog.result();
        // Only an accepted dialog with a chosen channel starts playback.
        if (result == QDialog::Accepted && dialog.chosen()) start_pip_channel(dialog.chosen());
    } catch (...) {
        // Any exception is written to runtime_error.log through AudioFxFeature, and the message is
        // in English when the interface language is "en", otherwise in Portuguese.
        const auto error = std::current_exception();
        AudioFxFeature::write_runtime_error(QStringLiteral("abertura do seletor PiP"), error);
        const bool en = host_.translator.language() == QLatin1String("en");
        const QString detail = QString::fromStdString(exception_message(error));
        QMessageBox::critical(
            host_.chrome.dialog_parent(), QStringLiteral("PiP"),
            en ? QStringLiteral("The PiP selector could not be opened.\n\nDetail: %1\n\nThe error was saved to "
                                "runtime_error.log.")
                     .arg(detail)
               : QStringLiteral("Não foi possível abrir o seletor do PiP.\n\nDetalhe: %1\n\nO erro foi registrado em "
                                "runtime_error.log.")
                     .arg(detail));
    }
}

// ---- window ----

void PipFeature::ensure_window() {
    // The window is created once and kept while hidden.
    if (window_) return;
    window_ = new pip_ui::PiPWindow(main_window());
    const auto& settings = host_.channels.settings().map();
    QSize maximum(4096, 4096);
    // The maximum comes from the available area of the main window's screen, or of the primary
    // screen when there is no main window, and stays 4096×4096 when neither exists; the initial
    // size is derived from the stored size and that maximum.
    if (QScreen* s = main_window() ? main_window()->screen() : QGuiApplication::primaryScreen())
        maximum = pip::maximum_size(s->availableGeometry().size());
    window_->resize(pip::initial_size(pip::stored_size(settings), maximum));
    connect(window_, &pip_ui::PiPWindow::swap_requested, this, [this] { swap_pip_with_main(); });
    connect(window_, &pip_ui::PiPWindow::corner_requested, this, [this] { cycle_pip_corner(); });
    connect(window_, &pip_ui::PiPWindow::close_requested, this, [this] { stop_pip(); });
    // Once the user moves the window, automatic positioning stops until a corner change or a
    // forced call.
    connect(window_, &pip_ui::PiPWindow::user_placed, this, [this] { user_positioned_ = true; });
    connect(window_, &pip_ui::PiPWindow::resized, this, [this] {
        // A resize repositions on the next loop turn unless the user placed the window, and
        // restarts the size-saving timer.
        if (!user_positioned_) QTimer::singleShot(0, this, [this] { position_pip_window(false); });
        size_timer_.start();
    });
    connect(window_, &pip_ui::PiPWindow::shown, this, [this] {
        // After the window shows, it moves to its corner 60 ms later; user_positioned_ is checked
        // again then in case the user placed it in the meantime.
        if (!user_positioned_) QTimer::singleShot(60, this, [this] {
            if (!user_positioned_) position_pip_window(true);
        });
    });
}

void PipFeature::position_pip_window(bool force) {
    if (!window_ || !window_->isVisible()) return;
    // Calls that are not forced leave a user-placed window alone, while forced calls always snap
    // it to corner_.
    if (user_positioned_ && !force) return;
    QWidget* main = main_window();
    if (!main) return;
    const QPoint at = pip::corner_position(main->frameGeometry(), window_->frameGeometry().size(), corner_);
    // The window is moved only when its position differs.
    if (window_->pos() != at) window_->move(at);
}

void PipFeature::cycle_pip_corner() {
    corner_ = pip::next_corner(corner_);
    // Changing the corner takes control back from a manual placement.
    user_positioned_ = false;
    position_pip_window(true);
}

// ---- playing ----

bool PipFeature::ensure_pip_player() {
    if (pip_player_) return true;
    try {
        // The player is built on first use. A failure is logged and leaves pip_player_ empty, so
        // play_silent does nothing and a later call tries again.
        pip_player_ = std::make_unique<media::Player>(media::pip_instance_options(), this);
        return true;
    } catch (const std::exception& e) {
        app_log::error(std::string("PiP: motor indisponivel: ") + redact_text(e.what()));
        return false;
    }
}

void PipFeature::set_silent_texts() {
    if (!window_ || !channel_) return;
    window_->set_title(QStringLiteral("PiP • ") + name_of(*channel_));
    window_->set_hint(host_.translator.text(kSilentHint));
}

void PipFeature::play_silent(const Channel& channel) {
    if (!ensure_pip_player() || !window_) return;
    // Never a volume or mute call: this engine has no sound at all.
    pip_player_->stop();
    // If the stream fails to open, the player stays stopped while the window keeps its new title.
    if (!pip_player_->open(std::string(channel.url()), media::pip_media_options())) return;
    // A failed attach is only logged, and play still starts.
    if (!window_->surface()->attach(*pip_player_)) app_log::warning("PiP: saida de video nao anexada");
    pip_player_->play();
}

void PipFeature::start_pip_channel(const std::shared_ptr<const Channel>& channel) {
    if (!channel || channel->url().empty()) return;
    // The playback guards may refuse the channel; the channel already on the main screen is
    // refused with a message.
    if (!host_.playback.guards_allow(*channel, host::PlayOrigin::Pip)) return;
    const auto main = host_.playback.current_channel();
    if (main && main->url() == channel->url()) {
        QMessageBox::information(host_.chrome.dialog_parent(),
                                 host_.translator.text(QStringLiteral("Canal já está no principal")),
                                 host_.translator.text(QStringLiteral("Escolha outro canal para abrir no PiP.")));
        return;
    }
    // A takeover on the previous channel ends without restoring, since the new channel is about to
    // play silently anyway.
    takeover_end(false);
    channel_ = channel;
    ensure_window();
    set_silent_texts();
    window_->show();
    window_->raise();
    // Forced so the new channel starts at its corner even after a manual move.
    position_pip_window(true);
    play_silent(*channel);
    host_.chrome.show_status(host_.translator.text(
        QStringLiteral("PiP isolado: %1 • somente vídeo • áudio permanece exclusivo da tela principal")
            .arg(name_of(*channel))));
}

void PipFeature::stop_pip() {
    takeover_end(false);
    if (pip_player_) pip_player_->stop();
    channel_.reset();
    if (window_) window_->hide();
    // The status message is skipped while the main window is fullscreen.
    if (QWidget* main = main_window(); !(main && main->isFullScreen()))
        host_.chrome.show_status(host_.translator.text(QStringLiteral("PiP fechado.")));
}

void PipFeature::swap_pip_with_main() {
    if (!channel_) return;
    takeover_end(false);
    // The PiP stops first: the same stream is never decoded twice.
    if (pip_player_) pip_player_->stop();
    const auto to_main = channel_;
    const auto previous = host_.playback.current_channel();
    // The PiP channel moves to the main player through the playback guards.
    if (!host_.playback.play(to_main, host::PlayOrigin::Pip)) {
        // A guard refused it: the PiP goes on as it was.
        play_silent(*to_main);
        return;
    }
    // The former main channel moves into the PiP when there was one and it differs from the new
    // main channel; otherwise the PiP closes.
    if (previous && !previous->url().empty() && previous->url() != to_main->url()) {
        channel_ = previous;
        set_silent_texts();
        play_silent(*previous);
    } else {
        if (pip_player_) pip_player_->stop();
        channel_.reset();
        if (window_) window_->hide();
    }
    // The status names the new main channel and the current main volume.
    host_.chrome.show_status(host_.translator.text(QStringLiteral("Canal principal: %1 • volume %2% • PiP isolado sem áudio")
                                                       .arg(name_of(*to_main))
                                                       .arg(host_.playback.volume())));
}

// ---- takeover ----

void PipFeature::takeover_check() {
    if (!started_) return;
    media::Player* main = host_.playback.main_player();
    // The main player's actual state decides here, not the pause that was requested.
    if (main && main->state() == media::PlayerState::Paused) takeover_on_main_paused();
    else takeover_end(true);
}

void PipFeature::takeover_on_main_paused() {
    if (takeover_active_) return;
    // Only an explicit false disables the takeover, the same default-on rule the menu entry uses.
    if (host_.channels.settings().value(kTakeoverKey.toStdString(), true) == false) return;
    // A takeover needs a PiP channel with a URL in a visible window.
    if (!channel_ || channel_->url().empty() || !window_ || !window_->isVisible()) return;
    const auto channel = channel_;
    try {
        media::Player* main = host_.playback.main_player();
        if (!main) throw std::runtime_error("sem player principal");
        // One connection per stream: the silent player lets go before the audible one opens.
        if (pip_player_) pip_player_->stop();
        if (!audible_) {
            // The audible player is built once from the main player and kept between takeovers, so
            // its volume_changed connection is made only once.
            audible_ = std::make_unique<media::Player>(*main, this);
            // Its output reports itself before the first sound: the main screen's level goes on then.
            connect(audible_.get(), &media::Player::volume_changed, this, [this] {
                if (takeover_active_) QTimer::singleShot(0, this, [this] { takeover_apply_audio(); });
            });
        }
        const auto options = audio_engine::output_media_options(host_.channels.settings().map());
        if (!audible_->open(std::string(channel->url()), options)) throw std::runtime_error("midia recusada");
        window_->surface()->attach(*audible_);
        if (!audible_->play()) throw std::runtime_error("play recusado");
    } catch (const std::exception& e) {
        app_log::warning(std::string("PiP: nao conseguiu assumir: ") + redact_text(e.what()));
        if (audible_) audible_->stop();
        play_silent(*channel);
        return;
    }
    // The takeover becomes active only after open and play succeed; on failure the catch above
    // falls back to the silent player.
    takeover_active_ = true;
    takeover_channel_ = channel;
    // Audio is applied at 250 ms and at 900 ms, on each timer tick and on volume_changed, so the
    // main level holds once the output exists.
    QTimer::singleShot(250, this, [this] { takeover_apply_audio(); });
    QTimer::singleShot(900, this, [this] { takeover_apply_audio(); });
    window_->set_title(QStringLiteral("PiP 🔊 • ") + name_of(*channel));
    window_->set_hint(host_.translator.text(QStringLiteral("🔊 COM SOM enquanto a tela principal está pausada")));
    takeover_timer_.start();
    host_.chrome.show_status(
        host_.translator.text(QStringLiteral("Tela principal pausada — o PiP assumiu com som: %1").arg(name_of(*channel))),
        6000);
    app_log::info("PiP assumiu com som (tela principal pausada): " + name_of(*channel).toStdString());
}

void PipFeature::takeover_apply_audio() {
    if (!takeover_active_ || !audible_) return;
    const auto& settings = host_.channels.settings().map();
    // The volume comes from the settings and the main volume, and a main volume of zero also
    // counts as muted.
    const int volume = audio_engine::effective_volume(settings, host_.playback.volume());
    const std::string device = audio_engine::main_audio_device(settings);
    // An empty device name leaves the current device as it is.
    if (!device.empty()) audible_->set_audio_device(device);
    const bool muted = host_.playback.muted() || host_.playback.volume() == 0;
    if (audible_->volume() != volume) audible_->set_volume(volume);
    // Each setter runs only when the value differs; when muted() returns no value the comparison
    // fails, so set_mute is called.
    if (audible_->muted() != std::optional<bool>(muted)) audible_->set_mute(muted);
}

void PipFeature::takeover_tick() {
    if (!takeover_active_) return;
    // If the PiP switched channel or was hidden, the takeover ends without restoring; if the main
    // player is gone or no longer paused, it ends and the silent player resumes; otherwise the
    // audio is applied again.
    if (channel_ != takeover_channel_ || !window_ || !window_->isVisible()) return takeover_end(false);
    media::Player* main = host_.playback.main_player();
    if (!main || main->state() != media::PlayerState::Paused) return takeover_end(true);
    takeover_apply_audio();
}

void PipFeature::takeover_end(bool restore) {
    // Returns at once when no takeover runs, so every caller can call it without checking first.
    if (!takeover_active_) return;
    takeover_active_ = false;
    takeover_timer_.stop();
    // The audible player lets go before the silent one opens the stream again.
    if (audible_) audible_->stop();
    app_log::info("PiP voltou ao modo isolado (sem som)");
    // The silent player returns only while the PiP still shows a channel in a visible window.
    if (restore && channel_ && window_ && window_->isVisible()) {
        play_silent(*channel_);
        set_silent_texts();
    }
}

}  // namespace zelvo
