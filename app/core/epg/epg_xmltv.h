#pragma once
// Streaming XMLTV reader (expat): builds the guide index while the document arrives, never a tree.
#include <memory>
#include <string_view>

#include "core/epg/epg_index.h"
#include "core/epg/epg_payload.h"
#include "core/http.h"

namespace zelvo::epg {

// XMLTV time "YYYYMMDDhhmmss[ +hhmm]" to epoch seconds; fewer than 14 characters gives 0; a value
// whose first 14 characters are no valid date-time throws EpgValueError.
double parse_epg_time(std::string_view value);

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d);

class XmltvParser {
public:
    XmltvParser();
    ~XmltvParser();
    XmltvParser(const XmltvParser&) = delete;
    XmltvParser& operator=(const XmltvParser&) = delete;

    // Feeds the next piece; errors are kept and reported by finish().
    void feed(std::string_view data);
    // Zero-copy feeding: a buffer of n bytes to fill, then how many were filled.
    char* buffer(std::size_t n);
    void parse_buffer(std::size_t filled);
    // Ends the document: throws EPGLoadError (invalid XML, no <tv> root, no programmes) or
    // EpgValueError (bad time value), else returns the finished index.
    std::unique_ptr<EpgIndex> finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Parses a checked payload (see prepare_epg_payload). A cancelled token ends it between pieces
// with http::HttpError(Cancelled).
std::unique_ptr<EpgIndex> parse_epg(const PreparedPayload& payload,
                                    const http::CancelToken* cancel = nullptr);

}  // namespace zelvo::epg
