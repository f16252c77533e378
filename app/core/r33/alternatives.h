#pragma once
// Which entries of the loaded list carry the same channel (same normalised name), built once per
// list: lists reach hundreds of thousands of entries.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/channel.h"

namespace zelvo::r33 {

class AlternativesIndex {
public:
    // Rebuilds only when the list's identity or size changed since the last call; true when it did.
    bool update(const ChannelList& list);
    const ChannelList& list() const { return list_; }
    // Positions in the list of the entries whose normalised name is key ("" has none).
    const std::vector<std::size_t>& entries(const std::string& key) const;

    // The channel's other sources, best first: not broken, then the better quality; the
    // channel's own address is left out.
    using IsBroken = std::function<bool(std::string_view url)>;
    std::vector<std::size_t> alternatives(const Channel& channel, const IsBroken& broken) const;

private:
    ChannelList list_;
    const void* identity_ = nullptr;
    std::size_t size_ = 0;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
};

// The first of the ordered alternatives whose address was not tried yet; npos for none.
std::size_t first_untried(const std::vector<std::size_t>& ordered, const std::vector<Channel>& list,
                          const std::set<std::string>& tried);

}  // namespace zelvo::r33
