#pragma once
// A second, independent libVLC instance that pulls a stream and writes it to a file without
// decoding it (the recording of a channel beside the main playback). Window thread only.
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "media/engines.h"

namespace zelvo::media {

class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    static const Options& instance_options();
    // The media options for writing to file (sout, sout-keep, sout-all).
    static Options media_options(const std::filesystem::path& file);

    // Opens url and starts writing to file. Throws VlcError ("VLC recusou iniciar a gravação."
    // when play is refused); nothing is left behind then.
    void start(const std::string& url, const std::filesystem::path& file);
    // Stops and releases player and instance; nothing when idle. No signal follows.
    void stop() noexcept;
    bool active() const { return player_ != nullptr; }

signals:
    // The source reported its end ("ended") or an error ("error") while writing.
    void source_finished(const QString& state);

private:
    struct Native;
    static void on_event(const struct libvlc_event_t* event, void* data);
    void release() noexcept;

    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    std::size_t attached_ = 0;
    // Bumped by stop(): events posted for an earlier recording are dropped.
    std::shared_ptr<std::atomic<unsigned>> generation_ = std::make_shared<std::atomic<unsigned>>(0);
};

}  // namespace zelvo::media
