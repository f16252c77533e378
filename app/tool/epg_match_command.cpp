// zelvo-tool epg-match LIST GUIDE [--at TIME]: for each entry of a list, the guide channel it is
// matched to and what is on now and next at TIME, by the same calls as the window's guide label.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "command.h"
#include "core/channel.h"
#include "core/epg/epg_cache.h"
#include "core/epg/epg_channel.h"
#include "core/epg/epg_errors.h"
#include "core/epg/epg_load.h"
#include "core/epg/epg_text.h"
#include "core/epg/epg_xmltv.h"
#include "core/json_text.h"
#include "core/m3u_parser.h"
#include "core/redact.h"

namespace zelvo::tool {
namespace {

constexpr const char* kUsage = "uso: zelvo-tool epg-match LISTA GUIA [--at TEMPO]\n"
                               "  TEMPO: segundos Unix ou AAAA-MM-DDThh:mm:ssZ (padrao: agora)\n";

// Empty text is not a number, so a lone "-" does not parse as seconds.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts Unix seconds with an optional leading minus, or exactly the 20-character UTC form. At
// most 15 digits keeps the value below 2^53, so the conversion to double is exact.
std::optional<double> parse_time(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (all_digits(digits) && digits.size() <= 15) {
        long long v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // The sign comes from the original text, since digits had the minus removed.
        return static_cast<double>(text.front() == '-' ? -v : v);
    }
    // YYYY-MM-DDThh:mm:ssZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Reads n digits starting at offset `at` and returns nullopt if any of them is not a digit.
    auto num = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        const std::string_view part = text.substr(at, n);
        if (!all_digits(part)) return std::nullopt;
        int v = 0;
        std::from_chars(part.data(), part.data() + n, v);
        return v;
    };
    const auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: years divisible by 4 are leap, except centuries, which are leap only when
    // divisible by 400.
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    // February gets 29 days in leap years. Seconds stop at 59, so a leap second is refused.
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > kDays[*mo - 1] + (*mo == 2 && leap ? 1 : 0) || *h > 23 || *mi > 59 ||
        *s > 59)
        return std::nullopt;
    const long long days = epg::days_from_civil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d));
    // Seconds are days × 86400 + h × 3600 + mi × 60 + s; days = 1 at 01:00:00 gives 86400 + 3600 =
    // 90000.
    return static_cast<double>(days * 86400 + *h * 3600LL + *mi * 60LL + *s);
}

// http(s) addresses are refused before anything is read. A name ending in ".json.gz" is read as a
// guide cache, and anything else is fetched and parsed as XMLTV.
std::shared_ptr<const epg::EpgIndex> read_guide(const std::string& guide) {
    if (epg::starts_with_http(guide))
        throw std::runtime_error("GUIA deve ser um arquivo local (XMLTV ou cache .json.gz); enderecos http(s) sao recusados");
    if (guide.ends_with(".json.gz")) return epg::read_epg_cache(epg::local_guide_path(guide));
    return epg::parse_epg(epg::fetch_epg_payload(guide));
}

// A stop of 0 or less prints as null.
void append_program(std::string& out, const std::optional<epg::EpgProgramInfo>& p) {
    if (!p) {
        out += "null";
        return;
    }
    out += "{\"title\":";
    append_json_string(out, p->title);
    out += ",\"start\":";
    append_json_double(out, p->start);
    out += ",\"stop\":";
    if (p->stop > 0) append_json_double(out, p->stop);
    else out += "null";
    out += '}';
}

int run_epg_match(const Args& args) {
    std::vector<std::string> files;
    std::optional<double> at;
    // "--at" may appear once. A third file or any other "--" option is a usage error with exit
    // code 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--at") {
            if (i + 1 >= args.size() || at) {
                std::cerr << kUsage;
                return 2;
            }
            // ++i consumes the value, so the loop does not treat it as a file.
            at = parse_time(args[++i]);
            if (!at) {
                std::cerr << "erro: TEMPO invalido: " << args[i] << "\n" << kUsage;
                return 2;
            }
        } else if (args[i].starts_with("--") || files.size() == 2) {
            std::cerr << kUsage;
            return 2;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) {
        std::cerr << kUsage;
        return 2;
    }
    // Without "--at", the current time from epg::epoch_now is used.
    const double now = at ? *at : epg::epoch_now();
    std::shared_ptr<const epg::EpgIndex> index;
    ChannelList list;
    try {
        list = parse_m3u(read_file_bytes(files[0]));
        index = read_guide(files[1]);
    } catch (const epg::EPGLoadError& e) {
        std::cerr << "erro: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "erro: " << redact_text(e.what()) << "\n";
        return 1;
    }

    std::string out = "[";
    for (std::size_t i = 0; i < list->size(); ++i) {
        const epg::EpgChannelKeys keys = epg::epg_keys((*list)[i]);
        const epg::CurrentNext cn = epg::current_next_program(*index, keys, now);
        out += i ? ",\n" : "\n";
        out += "{\"index\":";
        out += std::to_string(i);
        out += ",\"guide_channel\":";
        // When nothing is on at `now` and cn.channel is empty, the first of epg_candidates is
        // shown, so the matched channel still appears; null only when there is no candidate.
        std::string channel = cn.channel;
        if (channel.empty()) {
            const auto candidates = epg::epg_candidates(*index, keys);
            if (!candidates.empty()) channel = candidates.front();
        }
        if (channel.empty()) out += "null";
        else append_json_string(out, channel);
        out += ",\"now\":";
        append_program(out, cn.current);
        out += ",\"next\":";
        append_program(out, cn.next);
        out += '}';
        // Same 1 MiB flush as the other list printers.
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out += list->empty() ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// Registered directly because the name contains a hyphen, which the token pasting in
// ZELVO_TOOL_COMMAND cannot turn into an identifier.
static const Registrar epg_match_registrar("epg-match", "epg-match LIST GUIDE [--at TIME]", run_epg_match);

}  // namespace zelvo::tool
