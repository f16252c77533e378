#pragma once
// Recording the current channel (or a scheduled one) into an MPEG-TS file through a second
// connection, the REC button, catch-up of past programmes, and the recordings folder. Owns the
// window's "record", "catchup" and "record_folder" actions (REC button, keys R and C, R32 menu and
// centre). The on-screen display reads recording() and recording_changed.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/channel.h"
#include "features/feature.h"
#include "host/host.h"

class QPushButton;

namespace zelvo {
namespace media {
class Recorder;
}
namespace host {
class Guide;
}
namespace r32 {
class R32Manager;
}

class RecordingsFeature : public QObject, public Feature {
    Q_OBJECT
public:
    enum class StopReason { User, Timer, SourceEnded, Stalled, Shutdown };

    RecordingsFeature(host::Host& host, r32::R32Manager& r32, host::Guide* guide);
    ~RecordingsFeature() override;

    void start() override;
    void shutdown() override;

    void toggle_recording();
    // Without channel: the interactive start (current channel, questions, messages). With one: the
    // scheduler's start, silent, for minutes (> 0) and with the title in the file name.
    bool start_recording(const std::optional<Channel>& channel = std::nullopt, int minutes = 0,
                         const QString& title = {});
    void stop_recording(StopReason reason = StopReason::User);
    void open_catchup();
    void pick_record_dir();

    bool recording() const;
    bool scheduled_recording() const { return rec_auto_; }
    std::filesystem::path file() const { return path_; }
    std::filesystem::path record_dir() const;

    // Tests shorten time: the stop timer's minute and how long a file may stay the same size.
    void set_minute_ms(qint64 ms) { minute_ms_ = ms; }
    void set_stall_ms(qint64 ms) { stall_ms_ = ms; }
    // "Abrir pasta" (the system's file manager unless replaced).
    std::function<void(const QString& folder)> open_folder;

signals:
    void recording_changed(bool recording);
    // A recording ended: ok when it holds data and was stopped by its timer or the user (or a film
    // reached its end).
    void recording_finished(bool ok, bool scheduled, const QString& path);

private:
    void tick();
    void set_button_look(bool recording);
    void show_finished_box(std::uint64_t size);
    bool is_film(const Channel& channel) const;

    host::Host& host_;
    r32::R32Manager& r32_;
    host::Guide* guide_;
    std::unique_ptr<media::Recorder> recorder_;
    QPointer<QPushButton> button_;
    QTimer stop_timer_;
    QTimer status_timer_;
    QElapsedTimer elapsed_;
    QElapsedTimer since_growth_;
    std::uint64_t last_size_ = 0;
    std::filesystem::path path_;
    std::optional<Channel> channel_;
    bool rec_auto_ = false;
    qint64 minute_ms_ = 60'000;
    qint64 stall_ms_ = 20'000;
};

}  // namespace zelvo
