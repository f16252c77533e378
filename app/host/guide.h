#pragma once
// The programme guide as the window and other features use it: its source, the loaded index and
// what is on now and next on a channel. Called on the window thread.
#include <QString>
#include <functional>

#include "core/channel.h"
#include "core/epg/epg_index.h"

namespace zelvo::host {

class Guide {
public:
    virtual ~Guide() = default;

    // The configured source, trimmed ("" for none).
    virtual QString source() const = 0;
    // Stores the normalised source (no load) and returns it.
    virtual QString set_source(const QString& source) = 0;
    // No guide any more: source, index and cache go.
    virtual void clear() = 0;

    // Loads the configured source in the background; done gets the number of programmes, failed
    // the text for the user (at once when no source is set). Both run on the window thread.
    using Done = std::function<void(qint64 programs)>;
    using Failed = std::function<void(const QString& message)>;
    virtual void load(Done done = {}, Failed failed = {}) = 0;

    // "EPG não carregado" or "{n} programas".
    virtual QString status_text() const = 0;
    virtual epg::EpgIndexPtr index() const = 0;
    virtual epg::CurrentNext now_next(const Channel& channel) const = 0;
    // The moment now_next answers for (epoch seconds).
    virtual double now_seconds() const = 0;
};

}  // namespace zelvo::host
