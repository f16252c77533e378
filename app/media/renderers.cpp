/*
 * Wraps libVLC renderer items and their discovery. A RendererItem shares one Held, which takes a
 * libVLC hold on creation and gives it back on destruction, with a process-wide count of live
 * holds. RendererDiscoverer::start() tries module names until one discoverer attaches both events
 * and starts; its Native is the callback data, and the callback holds the item and posts it to the
 * owner, whose deliver() emits added or deleted. stop() stops, clears the owner and releases the
 * discoverer, and Player::set_renderer passes the held item, or null, to the player.
 */
#include "media/renderers.h"

#include <vlc/vlc.h>

#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "core/app_log.h"
#include "media/player_native.h"

namespace zelvo::media {

namespace {
// Number of live Held objects across all items, reported by held_count().
std::atomic<int> g_held{0};
}

struct RendererItem::Held {
    // Each Held takes one libVLC hold and returns it in its destructor; copying is disabled so the
    // hold is released exactly once, and RendererItem copies share it through shared_ptr.
    explicit Held(libvlc_renderer_item_t* i) : item(libvlc_renderer_item_hold(i)) { ++g_held; }
    ~Held() {
        libvlc_renderer_item_release(item);
        --g_held;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    libvlc_renderer_item_t* item;
};

std::string RendererItem::name() const {
    if (!held_) return {};
    const char* n = libvlc_renderer_item_name(held_->item);
    return n ? std::string(n) : std::string();
}

bool RendererItem::same_as(const RendererItem& other) const {
    // Two empty items are never the same: both must hold an item, and then the libVLC pointers are
    // compared.
    return held_ && other.held_ && held_->item == other.held_->item;
}

int RendererItem::held_count() {
    return g_held.load();
}

struct RendererDiscoverer::Native {
    libvlc_renderer_discoverer_t* rd = nullptr;
    // The libVLC callbacks reach the discoverer through this; cleared before the release.
    QPointer<RendererDiscoverer> owner;
};

namespace {

// On libVLC's event thread: hold the item and post; nothing else happens here.
void on_event(const libvlc_event_t* event, void* data) {
    auto* native = static_cast<RendererDiscoverer::Native*>(data);
    try {
        libvlc_renderer_item_t* raw = event->type == libvlc_RendererDiscovererItemAdded
                                          ? event->u.renderer_discoverer_item_added.item
                                          : event->u.renderer_discoverer_item_deleted.item;
        if (!raw) return;
        // Held before the owner check: if nothing delivers it, the shared_ptr drops on return or
        // with the lambda and releases the hold. A deleted item is held too, so the deleted signal
        // still carries a valid item.
        auto held = std::make_shared<RendererItem::Held>(raw);
        const bool added = event->type == libvlc_RendererDiscovererItemAdded;
        // Copied into a local so the check and the post use the same pointer; it is null once
        // stop() cleared it or the discoverer was destroyed.
        QPointer<RendererDiscoverer> owner = native->owner;
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, held, added]() mutable {
                // Checked again on the owner's thread: a discoverer destroyed while the call
                // waited receives nothing, and the item is released with the lambda.
                if (owner) owner->deliver(added, std::move(held));
            },
            Qt::QueuedConnection);
    } catch (...) {
        // Nothing may propagate into libVLC's thread; a failure here is logged and the event is
        // lost.
        app_log::swallowed("evento do descobridor de renderizadores");
    }
}

}  // namespace

RendererDiscoverer::RendererDiscoverer(Player& player, QObject* parent)
    : QObject(parent), player_(player) {}

RendererDiscoverer::~RendererDiscoverer() {
    stop();
}

void RendererDiscoverer::deliver(bool added_event, std::shared_ptr<RendererItem::Held> held) {
    const RendererItem item(std::move(held));
    if (added_event)
        emit added(item);
    else
        emit deleted(item);
}

bool RendererDiscoverer::start(std::initializer_list<const char*> names) {
    // Already running: the names are not tried again and the first module stays.
    if (native_) return true;
    libvlc_instance_t* instance = player_.native().instance;
    if (!instance) return false;
    for (const char* name : names) {
        // A fresh Native for each attempt, because its address is the callback data and must live
        // as long as the discoverer attached to it.
        auto native = std::make_unique<Native>();
        native->owner = this;
        native->rd = libvlc_renderer_discoverer_new(instance, name);
        if (!native->rd) continue;
        libvlc_event_manager_t* em = libvlc_renderer_discoverer_event_manager(native->rd);
        const bool attached = em &&
                              libvlc_event_attach(em, libvlc_RendererDiscovererItemAdded, on_event,
                                                  native.get()) == 0 &&
                              libvlc_event_attach(em, libvlc_RendererDiscovererItemDeleted,
                                                  on_event, native.get()) == 0;
        if (attached && libvlc_renderer_discoverer_start(native->rd) == 0) {
            native_ = std::move(native);
            module_ = name;
            return true;
        }
        // Attach or start failed: the discoverer is released and this attempt's Native is freed at
        // the end of the iteration.
        libvlc_renderer_discoverer_release(native->rd);
    }
    // Reached when names is empty or no module both attached and started.
    return false;
}

void RendererDiscoverer::stop() {
    if (!native_) return;
    // stop() joins the module, so no callback runs after it.
    libvlc_renderer_discoverer_stop(native_->rd);
    // Cleared before the release so no post names this discoverer afterwards; the Native itself is
    // freed only after the release.
    native_->owner = nullptr;
    libvlc_renderer_discoverer_release(native_->rd);
    native_.reset();
    module_.clear();
}

int Player::set_renderer(const RendererItem& item) {
    // An empty item passes null, which the header calls the local screen; the result is libVLC's,
    // 0 on success.
    return libvlc_media_player_set_renderer(native().player,
                                            item.held_ ? item.held_->item : nullptr);
}

}  // namespace zelvo::media
