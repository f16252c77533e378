#pragma once
// Network renderers (Chromecast and the like) as libVLC finds them. The only code that calls
// libvlc_renderer_*; nothing outside app/media sees a libVLC type.
#include <QObject>
#include <memory>
#include <string>

namespace zelvo::media {

class Player;

// One renderer item, held while any copy lives and released after the last. An empty item means
// "no renderer" (the local screen).
class RendererItem {
public:
    RendererItem() = default;
    bool empty() const { return !held_; }
    explicit operator bool() const { return !empty(); }
    // The name as libVLC gives it (raw bytes, "" when none or empty).
    std::string name() const;
    // Same libVLC item.
    bool same_as(const RendererItem& other) const;
    // Holds the program has on libVLC items right now (copies of one RendererItem share one hold).
    static int held_count();

    struct Held;

private:
    friend class RendererDiscoverer;
    friend class Player;
    explicit RendererItem(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::shared_ptr<Held> held_;
};

// A libVLC renderer discoverer on a player's instance. The libVLC callbacks only hold the item
// and post; added and deleted are emitted on the thread that owns this object.
class RendererDiscoverer final : public QObject {
    Q_OBJECT
public:
    // The player's instance must outlive the discoverer.
    explicit RendererDiscoverer(Player& player, QObject* parent = nullptr);
    // Stops and releases the discoverer; events still queued are dropped.
    ~RendererDiscoverer() override;
    RendererDiscoverer(const RendererDiscoverer&) = delete;
    RendererDiscoverer& operator=(const RendererDiscoverer&) = delete;

    // Tries each module name in order; true (and the name kept) once one started. True at once
    // while one runs.
    bool start(std::initializer_list<const char*> names);
    bool running() const { return native_ != nullptr; }
    const std::string& module_name() const { return module_; }
    void stop();

    // For the libVLC callback only: emits added or deleted for the posted item.
    void deliver(bool added_event, std::shared_ptr<RendererItem::Held> held);

    struct Native;

signals:
    void added(const zelvo::media::RendererItem& item);
    void deleted(const zelvo::media::RendererItem& item);

private:
    Player& player_;
    std::unique_ptr<Native> native_;
    std::string module_;
};

}  // namespace zelvo::media
