/*
 * Runs a recording on its own libVLC instance and player. start() first releases any earlier run,
 * builds the instance with fixed options, opens the URL with stream-output options that write to
 * the file, attaches the end and error events and plays; any failure releases what was built and
 * rethrows. The event callback runs on libVLC's thread and only posts a queued call back to the
 * recorder, tagged with the current generation. release() bumps that shared counter before
 * detaching, so calls queued for an earlier recording no longer emit source_finished.
 */
#include "media/recorder.h"

#include <QMetaObject>
#include <QPointer>

#include "core/recording/schedule.h"

namespace zelvo::media {
namespace {
// Both events end the recording from the source's side; release() detaches them in this order,
// only as many as were attached.
constexpr libvlc_event_type_t kEvents[] = {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError};
}

Recorder::Recorder(QObject* parent) : QObject(parent) {}

Recorder::~Recorder() { stop(); }

const Options& Recorder::instance_options() {
    static const Options options{"--quiet", "--no-video-title-show", "--network-caching=1500"};
    return options;
}

Options Recorder::media_options(const std::filesystem::path& file) {
    return {recording::sout_option(file), ":sout-keep", ":sout-all"};
}

void Recorder::on_event(const libvlc_event_t* event, void* data) {
    auto* self = static_cast<Recorder*>(data);
    // Read on libVLC's thread when the event fires and compared again on the recorder's thread
    // before emitting.
    const unsigned generation = self->generation_->load();
    const QString state = event->type == libvlc_MediaPlayerEncounteredError ? QStringLiteral("error")
                                                                            : QStringLiteral("ended");
    // A weak reference: once the recorder and its counter are gone, lock() fails and nothing is
    // emitted.
    std::weak_ptr<std::atomic<unsigned>> current = self->generation_;
    QMetaObject::invokeMethod(
        self,
        [self, generation, state, current] {
            auto g = current.lock();
            if (g && g->load() == generation && self->active()) emit self->source_finished(state);
        },
        Qt::QueuedConnection);
}

void Recorder::start(const std::string& url, const std::filesystem::path& file) {
    stop();
    try {
        instance_ = new_instance(instance_options());
        libvlc_media_t* media = new_media(instance_, url);
        if (!media) throw VlcError("libvlc_media_new falhou");
        add_media_options(media, media_options(file));
        player_ = libvlc_media_player_new_from_media(media);
        // The player keeps its own reference to the media, so the local one is dropped here
        // whether or not the player was created.
        libvlc_media_release(media);
        if (!player_) throw VlcError("libvlc_media_player_new falhou");
        auto* manager = libvlc_media_player_event_manager(player_);
        for (auto type : kEvents) {
            if (libvlc_event_attach(manager, type, &Recorder::on_event, this) != 0)
                throw VlcError("libvlc_event_attach falhou");
            // Counts successful attaches so release() detaches only those, even when the second
            // attach fails and start() unwinds.
            ++attached_;
        }
        if (libvlc_media_player_play(player_) == -1) throw VlcError("VLC recusou iniciar a gravação.");
    } catch (...) {
        release();
        throw;
    }
}

void Recorder::release() noexcept {
    // Bumped first: any call already queued carries the old value and is dropped, including one
    // queued while the player is being stopped.
    generation_->fetch_add(1);
    if (player_) {
        // Detach must match attach exactly; once done no callback is running.
        auto* manager = libvlc_media_player_event_manager(player_);
        for (std::size_t i = 0; i < attached_; ++i) libvlc_event_detach(manager, kEvents[i], &Recorder::on_event, this);
        attached_ = 0;
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
        player_ = nullptr;
    }
    if (instance_) {
        libvlc_release(instance_);
        instance_ = nullptr;
    }
}

void Recorder::stop() noexcept { release(); }

}  // namespace zelvo::media
