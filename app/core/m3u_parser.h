#pragma once
// M3U/M3U8 lists into channel records: one pass over the lines, no regular expressions.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.h"

namespace zelvo {

using AttrList = std::vector<std::pair<std::string, std::string>>;

// The attributes of an #EXTINF line (the text before the name): keys lower-cased, values trimmed,
// in the order they stand in the text. For a key given several times a double-quoted value wins
// over a single-quoted one, which wins over a bare one; within one kind the first wins.
AttrList _parse_attrs(std::string_view text);

// The records of a list, in the order of the text. base_url (the address the list came from,
// empty for a local file) only serves to resolve relative logo addresses. Text that is not valid
// UTF-8 is read with the bad bytes dropped. Never throws on any input.
std::vector<Channel> parse_m3u_records(std::string_view text, std::string_view base_url = {});
ChannelList parse_m3u(std::string_view text, std::string_view base_url = {});

}  // namespace zelvo
