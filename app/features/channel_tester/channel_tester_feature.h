#pragma once
// The channel tester: Ctrl+T and the settings menu open it; channels it found broken carry "⚠ ".
#include <memory>
#include <string>
#include <vector>

#include "features/feature.h"
#include "host/channel_source.h"
#include "host/translator.h"
#include "host/window_chrome.h"

namespace zelvo {
namespace channel_tester {
class HealthStore;
}

class ChannelTesterFeature final : public Feature {
public:
    ChannelTesterFeature(host::ChannelSource& channels, host::WindowChrome& chrome, host::Translator& translator);
    ~ChannelTesterFeature() override;
    void start() override;
    void shutdown() override;
    // "Teste de canais": the menu entry is bound and the health results were read.
    std::vector<NamedCheck> self_checks() override;

    // Stream addresses of a tester scope: 0 the rows shown now, 1 favourites, 2 the whole list.
    std::vector<std::string> urls_for_scope(int scope) const;
    void open();

private:
    host::ChannelSource& channels_;
    host::WindowChrome& chrome_;
    host::Translator& translator_;
    std::shared_ptr<channel_tester::HealthStore> store_;
};

}  // namespace zelvo
