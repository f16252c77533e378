/*
 * Groups the entries of a channel list by normalised name, so that a channel's other sources are
 * found without scanning the list each time. update() rebuilds the name map only when the list
 * changed; entries() looks up one name; alternatives() filters and orders that group against the
 * list kept by the last update(); first_untried() takes the next address still to try from that
 * order.
 */
#include "core/r33/alternatives.h"

#include <algorithm>
#include <tuple>

#include "core/r33/names.h"

namespace zelvo::r33 {

bool AlternativesIndex::update(const ChannelList& list) {
    const void* identity = list.get();
    const std::size_t size = list ? list->size() : 0;
    // Same object, same size and same handle as the last call: the map built then still holds, and
    // false reports nothing changed.
    if (identity == identity_ && size == size_ && list_ == list) return false;
    list_ = list;
    identity_ = identity;
    size_ = size;
    by_name_.clear();
    if (!list) return true;
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::string key = normalize_channel_name((*list)[i].name());
        // Names that normalise to "" are not indexed, so such channels never get alternatives.
        if (!key.empty()) by_name_[std::move(key)].push_back(i);
    }
    return true;
}

const std::vector<std::size_t>& AlternativesIndex::entries(const std::string& key) const {
    // A shared empty vector lets a missing key return by reference like a found one.
    static const std::vector<std::size_t> none;
    if (key.empty()) return none;
    const auto it = by_name_.find(key);
    return it == by_name_.end() ? none : it->second;
}

std::vector<std::size_t> AlternativesIndex::alternatives(const Channel& channel, const IsBroken& broken) const {
    std::vector<std::size_t> out;
    if (!list_) return out;
    for (std::size_t i : entries(normalize_channel_name(channel.name())))
        if ((*list_)[i].url() != channel.url()) out.push_back(i);
    std::vector<std::tuple<bool, int, std::size_t>> keyed;
    keyed.reserve(out.size());
    for (std::size_t i : out) {
        const Channel& c = (*list_)[i];
        // Sort key: not broken (false) before broken, then lower quality rank, e.g. a 4k entry (0)
        // before an sd one (6).
        keyed.emplace_back(broken && broken(c.url()), _quality_rank(c.name()), i);
    }
    // Stable on list order for equal keys.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    out.clear();
    for (const auto& k : keyed) out.push_back(std::get<2>(k));
    return out;
}

std::size_t first_untried(const std::vector<std::size_t>& ordered, const std::vector<Channel>& list,
                          const std::set<std::string>& tried) {
    for (std::size_t i : ordered)
        if (i < list.size() && !tried.count(std::string(list[i].url()))) return i;
    // The largest size_t stands for none; positions outside the list are skipped.
    return static_cast<std::size_t>(-1);
}

}  // namespace zelvo::r33
