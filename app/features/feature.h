#pragma once
// A feature of the player: built with the host interfaces it uses, started after the window is
// complete, shut down before it goes. Features are listed in feature_list.cpp.
#include <QString>
#include <optional>

namespace zelvo {

class Feature {
public:
    explicit Feature(QString name) : name_(std::move(name)) {}
    virtual ~Feature() = default;
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    const QString& name() const { return name_; }
    // Binds actions, keys and contributions; the window is complete and shown.
    virtual void start() = 0;
    // Stops timers, requests and windows; the host interfaces are still valid.
    virtual void shutdown() = 0;

    // A problem the runtime check should report ("" fields for none), or nullopt when the feature
    // has nothing to check.
    struct Check {
        bool ok = true;
        QString detail;
    };
    virtual std::optional<Check> self_check() const { return std::nullopt; }

private:
    QString name_;
};

}  // namespace zelvo
