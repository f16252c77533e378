#pragma once
// Picture-in-picture: "▣ PiP" opens the selector, the chosen channel plays without sound in a
// floating window on its own engine; swap, corner, close; while the main screen is paused the
// PiP takes over with sound (the takeover), on a player of the main engine.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "core/pip/pip_rules.h"
#include "features/feature.h"
#include "features/pip/pip_window.h"
#include "media/player.h"
#include "host/host.h"

class QAction;

namespace zelvo {

class PipFeature final : public QObject, public Feature {
    Q_OBJECT
public:
    explicit PipFeature(host::Host& host);
    ~PipFeature() override;
    void start() override;
    void shutdown() override;

    // The PiP button and View entry.
    void play_selected_in_pip();
    void start_pip_channel(const std::shared_ptr<const Channel>& channel);
    void stop_pip();
    void swap_pip_with_main();
    void cycle_pip_corner();
    void position_pip_window(bool force);

    // Takeover: on a pause of the main screen (or its end when it plays again).
    void takeover_check();
    void takeover_end(bool restore);
    bool takeover_active() const { return takeover_active_; }

    // For tests and the wired-controls table.
    pip_ui::PiPWindow* window() const { return window_; }
    media::Player* pip_player() const { return pip_player_.get(); }
    media::Player* audible_player() const { return audible_.get(); }
    std::shared_ptr<const Channel> pip_channel() const { return channel_; }
    pip::Corner corner() const { return corner_; }
    bool user_positioned() const { return user_positioned_; }
    QAction* takeover_entry() const { return takeover_entry_; }
    // The selector's tries while the overlay or another modal window is up.
    static inline int retry_interval_ms = 100;
    static inline int max_retries = 30;
    int selector_retries() const { return retry_count_; }

signals:
    // The selector is about to run (tests drive it from here).
    void selector_opening();

private:
    void schedule_selector(int delay_ms);
    void try_open_selector();
    void open_selector();
    void ensure_window();
    bool ensure_pip_player();
    void play_silent(const Channel& channel);
    void set_silent_texts();
    void takeover_on_main_paused();
    void takeover_apply_audio();
    void takeover_tick();
    void save_size_later();
    QWidget* main_window() const;

    host::Host& host_;
    bool started_ = false;
    std::shared_ptr<const Channel> channel_;
    QPointer<pip_ui::PiPWindow> window_;
    std::unique_ptr<media::Player> pip_player_;
    pip::Corner corner_ = pip::Corner::TopRight;
    bool user_positioned_ = false;
    bool pending_ = false;
    bool opening_ = false;
    int retry_count_ = 0;
    bool visible_before_fullscreen_ = false;
    QTimer size_timer_;
    QPointer<QAction> takeover_entry_;

    // The takeover: an audible player of the main engine, made on first use.
    std::unique_ptr<media::Player> audible_;
    bool takeover_active_ = false;
    std::shared_ptr<const Channel> takeover_channel_;
    QTimer takeover_timer_;
    bool pause_requested_ = false;
    QPointer<media::Player> watched_main_;
    QMetaObject::Connection main_paused_;
};

}  // namespace zelvo
