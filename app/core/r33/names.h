#pragma once
// Name rules that find the same channel in another quality, and the delay format of the live pause.
#include <string>
#include <string_view>

namespace zelvo::r33 {

// The channel's name without accents, brackets, country prefix and quality words: two entries of
// one channel in different qualities give the same text; "" means the name has no alternatives.
std::string normalize_channel_name(std::string_view name);

// Lower is preferred: 4k, uhd, fhd, 1080, hd, 720, sd by the first found; none counts as hd.
int _quality_rank(std::string_view name);

// HH:MM:SS from one hour on, else MM:SS.
std::string _fmt(long long seconds);

}  // namespace zelvo::r33
