#pragma once
// What a channel record is (live channel, film or episode) and the short time form the library
// dialogs and the diagnostics show. History, search, auto-reconnect and live pause use them.
#include <string>
#include <string_view>

#include "core/channel.h"

namespace zelvo::profiles {

enum class ContentType { Live, Movie, Series };

// "live", "movie" or "series".
std::string_view content_type_name(ContentType type);

// The classification of a record by its address, name, attributes and group; "live" when nothing
// says otherwise.
ContentType _content_type(const Channel& channel);
bool is_live(const Channel& channel);

// Milliseconds as HH:MM:SS from one hour on, else MM:SS; not a number or negative counts as 0.
std::string _fmt_ms(double ms);

}  // namespace zelvo::profiles
