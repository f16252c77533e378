#pragma once
// A feature of the player: built with the host interfaces it uses, started after the window is
// complete, shut down before it goes. Features are listed in feature_list.cpp.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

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

    // The runtime validator's checks of this feature, run in this order once the window is shown.
    // Each proves something real (a handle answers, a file reads, a loopback port binds); the name
    // is what the validator prints. Under ZELVO_VALIDATOR (runtime_validation()) a feature sends no
    // traffic and starts no discovery.
    struct Check {
        bool ok = false;
        QString detail;
    };
    struct NamedCheck {
        QString name;
        std::function<Check()> run;
    };
    virtual std::vector<NamedCheck> self_checks() { return {}; }

    static bool runtime_validation() { return qEnvironmentVariableIsSet("ZELVO_VALIDATOR"); }

private:
    QString name_;
};

}  // namespace zelvo
