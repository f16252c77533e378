/*
 * Downloads a guide over HTTP, trying each profile of EPG_HTTP_PROFILES in turn until one returns
 * a non-empty body. Content decoding is turned off for the transfer, so the stream callbacks hand
 * raw coded bytes to BodyDecoder. BodyDecoder inflates gzip or deflate itself and fills a
 * PayloadSpool, applying the size limit to the decoded bytes. The failures of each profile are
 * remembered, and once every profile has failed they become one EPGLoadError whose text depends on
 * what was seen.
 */
#include "core/epg/epg_fetch.h"

#include <memory>
#include <optional>

#include "core/app_log.h"
#include "core/epg/epg_errors.h"
#include "core/redact.h"

namespace zelvo::epg {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Body bytes after removing the content coding the server applied.
class BodyDecoder {
public:
    BodyDecoder(PayloadSpool& spool, std::int64_t max_bytes) : spool_(spool), max_(max_bytes) {}
    void set_coding(std::string coding) {
        for (char& c : coding)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Only the first coding of a list counts, lowercased and trimmed, so " GZIP, identity"
        // becomes "gzip". Any other value, including an empty one, leaves the bytes as they came.
        coding = std::string(coding.substr(0, coding.find(',')));
        while (!coding.empty() && is_blank(coding.back())) coding.pop_back();
        while (!coding.empty() && is_blank(coding.front())) coding.erase(0, 1);
        if (coding == "gzip" || coding == "x-gzip")
            inflater_ = std::make_unique<Inflater>(Inflater::Format::Gzip, max_);
        else if (coding == "deflate")
            inflater_ = std::make_unique<Inflater>(Inflater::Format::Deflate, max_);
    }
    void add(std::string_view piece) {
        // Records whether any body byte arrived, so finish() never asks the inflater to close a
        // stream it never received.
        seen_ = seen_ || !piece.empty();
        if (inflater_) {
            inflater_->feed(piece, [&](std::string_view out) { store(out); });
        } else {
            store(piece);
        }
    }
    void finish() {
        if (inflater_ && seen_) inflater_->finish();
    }

private:
    void store(std::string_view out) {
        // A limit of zero or less means no limit. With a limit of 100, 90 bytes stored and a piece
        // of 20, the total of 110 exceeds 100 and the whole download fails.
        if (max_ > 0 && spool_.size() + static_cast<std::int64_t>(out.size()) > max_)
            throw EPGLoadError(msg::too_large(max_));
        spool_.append(out);
    }
    PayloadSpool& spool_;
    std::int64_t max_;
    bool seen_ = false;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace

std::string epg_failure_detail(std::string_view kind, std::string_view description) {
    std::string text = strip_path_queries(description);  // the detail's own rule, then ours below
    // cut at 160 characters without splitting a UTF-8 sequence
    std::size_t chars = 0, cut = 0;
    // Each step takes one lead byte plus its continuation bytes (10xxxxxx), so a two-byte "é"
    // counts as one of the 160 characters. The kind prefix is added after the cut and is not
    // counted.
    while (cut < text.size() && chars < 160) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        ++chars;
    }
    text.resize(cut);
    return redact_text(std::string(kind) + ": " + text);
}

EpgHttpResult epg_http_get(const std::string& url, const EpgHttpOptions& options) {
    const http::Client& client = options.client != nullptr ? *options.client : http::shared_client();
    std::optional<long> last_code;
    std::string last;
    for (const EpgHttpProfile& profile : EPG_HTTP_PROFILES) {
        http::Request request;
        request.url = url;
        request.headers = {{"User-Agent", profile.user_agent},
                           {"Accept", profile.accept},
                           {"Accept-Encoding", profile.accept_encoding}};
        request.connect_timeout = options.connect_timeout;
        request.read_timeout = options.read_timeout;
        request.total_timeout = std::chrono::milliseconds(0);
        request.max_bytes = 0;  // bounded below, after decoding
        // BodyDecoder does the decoding so that options.max_bytes bounds the decoded size, not the
        // size on the wire.
        request.decode_content = false;
        request.throw_on_http_error = true;
        PayloadSpool spool;
        BodyDecoder decoder(spool, options.max_bytes);
        std::string content_type;
        try {
            client.stream(
                request,
                [&](const http::Response& head) {
                    content_type = head.header("content-type");
                    decoder.set_coding(head.header("content-encoding"));
                    return true;
                },
                [&](std::string_view piece) {
                    decoder.add(piece);
                    return true;
                },
                options.cancel);
            decoder.finish();
            // An empty body is not a success. The sentinel text is checked after the loop, and the
            // next profile is tried without a log line.
            if (spool.size() > 0) return {spool.finish(), content_type};
            last = "resposta vazia";
            continue;
        } catch (const http::HttpError& e) {
            using K = http::HttpError::Kind;
            // A timeout ends the whole fetch at once, and the remaining profiles are not tried.
            if (e.kind() == K::Timeout) throw EPGLoadError(msg::TIMEOUT);
            if (e.kind() == K::Cancelled) throw;
            if (e.kind() == K::TooLarge) throw EPGLoadError(msg::too_large(options.max_bytes));
            // An error status is skipped without logging. last_code is never cleared, so the
            // status message still wins when a later profile fails in another way.
            if (e.kind() == K::Status && e.status() >= 400) {
                last_code = e.status();
                last = "HTTP " + std::to_string(e.status());
                continue;
            }
            last = epg_failure_detail(http::kind_name(e.kind()), e.what());
        } catch (const InflateError& e) {
            last = epg_failure_detail("DecodingError", e.what());
        }
        app_log::info("EPG: tentativa falhou (" + std::string(profile.user_agent).substr(0, 20) +
                      "): " + last);
    }
    // The order of precedence is any HTTP error status, then an empty body from the last profile
    // tried, then the last transport or decoding detail.
    if (last_code) throw EPGLoadError(msg::http_status(*last_code));
    if (last == "resposta vazia") throw EPGLoadError(msg::EMPTY_REPLY);
    throw EPGLoadError(msg::refused(last));
}

}  // namespace zelvo::epg
