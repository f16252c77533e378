#pragma once
// The installed features, in dependency order. Shutdown runs in reverse order, each step guarded.
#include <memory>
#include <string>
#include <vector>

#include "features/feature.h"
#include "host/host.h"

namespace zelvo {

class FeatureList {
public:
    void add(std::unique_ptr<Feature> feature);
    // Starts each feature; one that throws is logged, removed and the rest still start.
    void start_all();
    // Reverse order; each step guarded and logged. Runs once.
    void shutdown_all() noexcept;
    const std::vector<std::unique_ptr<Feature>>& features() const { return features_; }

    // What went wrong, for the runtime validator: the feature's name and the error's text.
    struct Failure {
        std::string feature, error;
    };
    const std::vector<Failure>& start_failures() const { return start_failures_; }
    const std::vector<Failure>& shutdown_failures() const { return shutdown_failures_; }

private:
    std::vector<std::unique_ptr<Feature>> features_;
    std::vector<Failure> start_failures_;
    std::vector<Failure> shutdown_failures_;
    bool shut_down_ = false;
};

// Every feature of the player, built with the host, in dependency order.
std::unique_ptr<FeatureList> install_features(host::Host& host);

}  // namespace zelvo
