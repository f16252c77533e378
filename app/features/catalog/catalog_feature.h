#pragma once
// The film and series catalogue: "Filmes" and "Séries" prepare the items on the pool and open the
// poster window; a chosen film or episode plays on the main screen as a catalogue item.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "core/catalog/catalog.h"
#include "features/catalog/media_catalog_dialog.h"
#include "features/feature.h"
#include "host/host.h"

namespace zelvo {

class CatalogFeature final : public Feature {
public:
    explicit CatalogFeature(host::Host& host);
    ~CatalogFeature() override;
    void start() override;
    void shutdown() override;

    // The openers of the two buttons; mode "movies" or "series".
    void open(catalog::Mode mode);
    bool busy() const { return pending_ != 0; }
    // The catalogue window while it is open (tests).
    MediaCatalogDialog* window() const { return window_; }

    // Extra key of a played episode: the series' episodes and the position of the one played,
    // for whatever follows up with the next episode.
    static constexpr const char* kEpisodeQueueKey = "_episode_queue";

private:
    void deliver(catalog::Mode mode, std::uint64_t token, std::shared_ptr<const catalog::Catalog> prepared,
                 const QString& error);
    void set_busy(bool on);
    void report_error(const QString& detail);

    host::Host& host_;
    QObject context_;
    std::uint64_t pending_ = 0;
    bool cursor_set_ = false;
    QPointer<MediaCatalogDialog> window_;
};

}  // namespace zelvo
