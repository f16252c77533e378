#pragma once
// Where a guide comes from: the stored form of a source and the guide address an M3U list names.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::epg {

// Trimmed; an Xtream list or API address (get.php, player_api.php, panel_api.php with username
// and password) becomes the panel's xmltv.php address with only those two query keys.
std::string normalize_epg_source(std::string_view source);

// Absent when payload is no M3U list; "" for a list without a usable double-quoted url-tvg /
// x-tvg-url / tvg-url on its first line; else the first address of that value.
std::optional<std::string> m3u_epg_url(std::string_view payload);

// Query-string helpers with form rules (blanks as "+").
std::string form_encode(std::string_view text);
std::string form_decode(std::string_view text);

}  // namespace zelvo::epg
