/*
 * Turns a guide source into a parsed index. The source is normalised, then downloaded over HTTP or
 * read from a local path, checked by prepare_epg_payload, parsed, stamped with a load time and,
 * when a cache path is given, written to the cache. An HTTP body that is an M3U list is followed
 * once to the guide address on its first line, so a fetch makes at most two requests.
 */
#include "core/epg/epg_load.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_errors.h"
#include "core/epg/epg_source.h"
#include "core/epg/epg_text.h"
#include "core/epg/epg_xmltv.h"

namespace zelvo::epg {
namespace {

// Builds the path from UTF-8 bytes, so non-ASCII names are converted as UTF-8 rather than by the
// platform's narrow-string rules.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::filesystem::path home_folder() {
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    return home != nullptr ? utf8_path(home) : std::filesystem::path();
}

}  // namespace

double epoch_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::filesystem::path local_guide_path(std::string_view source) {
    // Only a bare "~" or a "~/" or "~\" prefix expands, so "~name/x" stays literal. Example:
    // "~/tv/guide.xml" becomes <home>/tv/guide.xml, and with no home variable set the empty home
    // path leaves the relative "tv/guide.xml".
    if (source == "~") return home_folder();
    if (source.starts_with("~/") || source.starts_with("~\\"))
        return home_folder() / utf8_path(source.substr(2));
    return utf8_path(source);
}

PreparedPayload fetch_epg_payload(std::string_view raw_source, const EpgHttpOptions& http) {
    const std::string source = normalize_epg_source(raw_source);
    if (starts_with_http(source)) {
        EpgHttpResult result = epg_http_get(source, http);
        const std::optional<std::string> guide = m3u_epg_url(result.body.head(4096));
        // An M3U list with no usable guide address can't be followed, so it is reported as a list
        // given where a guide was expected.
        if (guide && guide->empty()) throw EPGLoadError(msg::M3U_AS_GUIDE);
        // The guide's response replaces the list's, and its body is not checked for M3U again.
        if (guide) result = epg_http_get(*guide, http);
        return prepare_epg_payload(std::move(result.body), result.content_type, http.max_decompressed);
    }
    const std::filesystem::path path = local_guide_path(source);
    std::error_code ec;
    // The error code keeps the check from throwing, so missing, unreadable and non-regular paths
    // such as folders all give the not-found message.
    if (!std::filesystem::is_regular_file(path, ec)) throw EPGLoadError(msg::FILE_NOT_FOUND);
    // Files carry no content type, so only their leading bytes decide the checks.
    return prepare_epg_payload(EpgPayload::from_user_file(path), "", http.max_decompressed);
}

std::shared_ptr<const EpgIndex> load_epg_source(std::string_view source,
                                                const EpgLoadOptions& options) {
    const PreparedPayload payload = fetch_epg_payload(source, options.http);
    std::shared_ptr<EpgIndex> index = parse_epg(payload, options.http.cancel);
    // An injected clock fixes loaded_at. Without one it is wall-clock seconds since the epoch,
    // with a fraction.
    index->loaded_at = options.clock ? options.clock() : epoch_now();
    if (!options.cache_path.empty()) write_epg_cache(options.cache_path, *index);
    return index;
}

}  // namespace zelvo::epg
