#pragma once
// The viewing aids over the video: the information banner (and full-screen toasts), the channel
// overlay, the delay behind live with "⏭ Ao vivo", the next-episode card, fallback sources and
// the media keys. Built on the R32 layer's shared operations and the suite's pause and reconnects.
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/r33/alternatives.h"
#include "core/r33/live_pause.h"
#include "core/r33/live_pull.h"
#include "core/r33/options.h"
#include "features/feature.h"
#include "features/features_r33/r33_cards.h"
#include "host/guide.h"
#include "host/host.h"

class QAction;
namespace zelvo::media {
class Player;
}
class QShortcut;

namespace zelvo {
namespace r32 {
class R32Manager;
}

namespace r33 {

// What the layer uses of others; every member may be empty.
struct Links {
    QPointer<r32::R32Manager> r32;
    std::function<void()> toggle_pause;
    // The suite's reconnect attempts for the current run of failures.
    std::function<int()> reconnect_attempts;
    host::Guide* guide = nullptr;
    // Whether a recording of the current channel runs (the scheduler's; empty: never).
    std::function<bool()> recording;
};

class R33Manager : public QObject, public Feature {
    Q_OBJECT
public:
    // data_dir holds the timeshift folder; settings come from the shared r33_settings.json store.
    R33Manager(host::Host& host, Links links, const std::filesystem::path& data_dir,
               std::shared_ptr<R33SettingsStore> store = R33SettingsStore::shared());
    ~R33Manager() override;

    void start() override;  // install()
    void shutdown() override;
    std::vector<NamedCheck> self_checks() override;

    Options& settings() { return options_; }
    bool save();
    void set_restarting(bool restarting) { restarting_ = restarting; }

    void show_banner_now(std::shared_ptr<const Channel> channel = nullptr);
    void open_overlay();
    // Back to live: the delay is dropped and the channel opens again at the live edge. The phone
    // remote calls it too.
    void go_live();
    void next_source(bool automatic = false);
    // "play", "next", "prev" or "stop".
    void media_key(const QString& action);
    // System-wide keys; true while they are taken. Where this build has no system-wide keys the
    // option is still stored and the result is false.
    bool set_global_media_keys(bool enabled, bool persist = true);

    // The catalogue's series: the season's episodes and the one started.
    void set_episode_queue(std::vector<std::shared_ptr<const Channel>> episodes, int index);
    void play_next_episode();
    bool has_episode_queue() const { return !queue_.empty(); }
    int episode_index() const { return queue_index_; }

    static bool is_live(const Channel& channel);
    // The live-pause decision for a main opening: a buffer the player reads for a live http(s)
    // channel, else null (the address opens directly).
    std::shared_ptr<ByteSource> prepare_media(const Channel& channel);
    PauseMode last_pause_mode() const { return last_mode_; }
    // The pull of the current buffered opening (null when it opened directly).
    LivePull* live_pull() const { return pull_.get(); }
    // Tests replace the free-space measure and bound the files.
    std::function<std::uint64_t(const std::filesystem::path&)> measure_free = free_space;
    std::uint64_t buffer_cap_bytes = 0;

    // One pass of the one-second watch (tests call it directly).
    void tick();
    long long delay_seconds() const;
    const std::set<std::string>& tried() const { return tried_; }

    OsdBanner* banner() const { return banner_; }
    ChannelOverlay* overlay() const { return overlay_; }
    NextEpisodeCard* episode_card() const { return card_; }
    QPushButton* go_live_button() const { return go_live_button_; }
    const std::filesystem::path& timeshift_dir() const { return timeshift_dir_; }
    bool fullscreen() const { return fullscreen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_channel_change(const std::shared_ptr<const Channel>& channel);
    void _osd(const QString& text, int ms);
    void _install_keys();
    void _install_menu();
    void _update_go_live(long long delay);
    bool _buffered(const Channel& channel) const;
    // The buffer holds its reader back while the main player is paused.
    void _follow_player();
    QRect _video_rect() const;
    QWidget* _window() const;

    host::Host& host_;
    Links links_;
    Options options_;
    std::filesystem::path timeshift_dir_;
    QPointer<OsdBanner> banner_;
    QPointer<ChannelOverlay> overlay_;
    QPointer<NextEpisodeCard> card_;
    QPointer<QPushButton> go_live_button_;
    std::vector<QPointer<QShortcut>> media_shortcuts_;
    std::vector<QPointer<QAction>> actions_;

    QTimer tick_;
    QTimer banner_delay_;
    std::shared_ptr<const Channel> banner_channel_;
    std::string last_url_;
    LiveDelay delay_;
    int bad_ticks_ = 0;
    bool exhausted_ = false;
    std::string fallback_key_;
    std::set<std::string> tried_;
    AlternativesIndex index_;
    std::vector<std::shared_ptr<const Channel>> queue_;
    int queue_index_ = -1;
    PauseMode last_mode_ = PauseMode::Direct;
    std::unique_ptr<LivePull> pull_;
    QPointer<media::Player> followed_player_;
    unsigned pulls_ = 0;
    bool low_disk_warned_ = false;
    bool fullscreen_ = false;
    bool started_ = false;
    bool shut_down_ = false;
    bool restarting_ = false;
};

}  // namespace r33
}  // namespace zelvo
