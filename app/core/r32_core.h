#pragma once
// Provider address conventions, as pure functions: the guide source a list names or implies, and
// catch-up (past programme) addresses. Times are epoch seconds; local-time forms use the machine's
// time zone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"

namespace zelvo::r32 {

// Callers look at this many characters of a list's text for its header.
inline constexpr std::size_t kHeaderChars = 4096;
// The first kHeaderChars code points of text.
std::string_view m3u_head(std::string_view text);

// Guide addresses named by the list's "#EXTM3U" line (x-tvg-url, url-tvg, tvg-url), http(s) only,
// without repeats, in order.
std::vector<std::string> epg_urls_from_m3u_header(std::string_view head);

struct XtreamCredentials {
    std::string base;  // scheme "://" host part as written
    std::string username;
    std::string password;
    friend bool operator==(const XtreamCredentials&, const XtreamCredentials&) = default;
};
// From ".../get.php?username=..&password=.." style addresses (query values form-decoded) or from
// stream addresses ".../live/<user>/<password>/<id>..." (taken as written).
std::optional<XtreamCredentials> xtream_credentials_from_url(std::string_view url);
std::string xtream_epg_url(std::string_view base, std::string_view username, std::string_view password);

struct EpgSource {
    std::string url;
    std::string description;
    friend bool operator==(const EpgSource&, const EpgSource&) = default;
};
// provider: an object with base_url, username and password (password already unprotected), or null.
EpgSource detect_epg_source(std::string_view head, std::string_view playlist_url,
                            const nlohmann::ordered_json& provider);

struct CatchupInfo {
    std::string mode;  // trimmed, lower case
    long long days = 0;
    friend bool operator==(const CatchupInfo&, const CatchupInfo&) = default;
};
std::optional<CatchupInfo> catchup_info(const Channel& channel);

// The catch-up source template with its placeholders filled in.
std::string fill_catchup_template(std::string_view tmpl, double start, double end, double now);
// The address of the programme [start, end) of channel, or none when the channel has no catch-up.
// tz_offset_hours shifts the local time of Xtream addresses.
std::optional<std::string> build_catchup_url(const Channel& channel, double start, double end, double now,
                                             double tz_offset_hours = 0);
// The same at the current time.
std::optional<std::string> build_catchup_url_now(const Channel& channel, double start, double end,
                                                 double tz_offset_hours = 0);

}  // namespace zelvo::r32
