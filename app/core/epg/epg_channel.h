#pragma once
// What a list channel offers the guide matching: its tvg-id and tvg-name attributes and its name.
#include "core/channel.h"
#include "core/epg/epg_index.h"

namespace zelvo::epg {

inline EpgChannelKeys epg_keys(const Channel& channel) {
    return {std::string(channel.attr_or("tvg-id")), std::string(channel.attr_or("tvg-name")),
            std::string(channel.name())};
}

}  // namespace zelvo::epg
