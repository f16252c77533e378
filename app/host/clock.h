#pragma once
// Now, injected so that rules depending on it can be tested.
#include <QDateTime>
#include <QtGlobal>

namespace zelvo::host {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonic_ms() const = 0;
};

// The system's clock.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonic_ms() const override;
};

}  // namespace zelvo::host
