#pragma once
// Background work: a result is applied only while its job token is current and the window is open.
#include <QString>
#include <cstdint>

class QThreadPool;

namespace zelvo::host {

class Jobs {
public:
    virtual ~Jobs() = default;
    // A fresh token for a kind of request; earlier tokens of that kind stop being current.
    virtual std::uint64_t next_token(const QString& kind) = 0;
    virtual bool is_current(const QString& kind, std::uint64_t token) const = 0;
    // True from the start of the close sequence.
    virtual bool closing() const = 0;
    virtual QThreadPool* pool() = 0;
};

}  // namespace zelvo::host
