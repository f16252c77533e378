#pragma once
// Downloading a guide: three client identities in turn, because some providers drop clients they
// do not recognise or send broken compression to some of them.
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "core/epg/epg_payload.h"
#include "core/http.h"
#include "core/version.h"

namespace zelvo::epg {

struct EpgHttpProfile {
    const char* user_agent;
    const char* accept;
    const char* accept_encoding;
};

inline constexpr std::array<EpgHttpProfile, 3> EPG_HTTP_PROFILES{{
    {"VLC/3.0.20 LibVLC/3.0.20", "*/*", "identity"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0 Safari/537.36",
     "*/*", "gzip, deflate"},
    {"ZELVO Stream Player/" ZELVO_VERSION_STRING, "application/xml,text/xml,application/gzip,*/*", "identity"},
}};

struct EpgHttpOptions {
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
    std::chrono::milliseconds read_timeout = std::chrono::seconds(180);
    std::int64_t max_bytes = MAX_GUIDE_BYTES;  // after removing the transfer's content coding
    std::int64_t max_decompressed = MAX_GUIDE_DECOMPRESSED_BYTES;  // a gzip guide's content
    const http::Client* client = nullptr;      // the shared client when null
    const http::CancelToken* cancel = nullptr;
};

struct EpgHttpResult {
    EpgPayload body;
    std::string content_type;
};

// Throws EPGLoadError only (a cancelled transfer rethrows its HttpError).
EpgHttpResult epg_http_get(const std::string& url, const EpgHttpOptions& options = {});

// A transport failure's description without path-and-query runs ("url: /x?y=..."), 160
// characters at most and with credentials redacted.
std::string epg_failure_detail(std::string_view kind, std::string_view description);

}  // namespace zelvo::epg
