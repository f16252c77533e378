/*
 * Channel-list helpers for zapping. zap_target steps through the list with wrap-around. push_digit
 * and number_to_row turn typed digits into a row. storable_as_last keeps local files, timeshift
 * addresses and catch-up copies out of the stored last channel. decide_resume finds that stored
 * channel in the current list.
 */
#include "core/zapping.h"

#include "core/pytext.h"

namespace zelvo::r32 {

std::size_t zap_target(std::optional<std::size_t> current, std::optional<std::size_t> selected, int step,
                       std::size_t count) {
    // The current row comes first, then the selected one. With neither, forward starts from -1, so
    // step +1 lands on row 0, and backward starts from 0, so step -1 wraps to the last row.
    long long position = 0;
    if (current && *current < count) {
        position = static_cast<long long>(*current);
    } else if (selected && *selected < count) {
        position = static_cast<long long>(*selected);
    } else {
        position = step > 0 ? -1 : 0;
    }
    // With count 10, current 9 and step +1 gives 0; current 0 and step -1 gives 9.
    return static_cast<std::size_t>(pytext::floor_mod(position + step, static_cast<long long>(count)));
}

std::string push_digit(std::string_view digits, char d) {
    std::string out(digits);
    out.push_back(d);
    // Only the last kMaxDigits digits are kept, so older ones fall off the front.
    if (out.size() > kMaxDigits) out.erase(0, out.size() - kMaxDigits);
    return out;
}

std::optional<std::size_t> number_to_row(std::string_view digits, std::size_t count) {
    if (digits.empty() || digits.size() > kMaxDigits) return std::nullopt;
    std::size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Numbers are 1-based: "007" is 7, which becomes row 6 when count is at least 7; "0" gives
    // none.
    if (n < 1 || n > count) return std::nullopt;
    return n - 1;
}

bool storable_as_last(const Channel& channel) {
    const std::string_view url = channel.url();
    if (url.empty() || url.starts_with("file:") || url.starts_with('/')) return false;
    // OR-ing 0x20 folds an upper-case letter to lower case, so "C:\" and "c:\" drive paths are
    // both rejected.
    if (url.size() >= 3 && ((url[0] | 0x20) >= 'a' && (url[0] | 0x20) <= 'z') && url[1] == ':' && url[2] == '\\') return false;
    if (url.find("/timeshift/") != std::string_view::npos) return false;
    // Every catch-up copy is named so, whatever its address looks like.
    return !channel.name().starts_with("\xE2\x8F\xAA ");
}

ResumeDecision decide_resume(bool enabled, const std::optional<Channel>& stored, bool user_playing,
                             const std::vector<Channel>* list) {
    // A disabled feature, no stored channel, an empty stored address or a user already playing
    // returns the default decision.
    if (!enabled || !stored || stored->url().empty() || user_playing) return {};
    if (list) {
        const std::string_view url = stored->url();
        for (std::size_t i = 0; i < list->size(); ++i)
            if ((*list)[i].url() == url) return {ResumeDecision::Kind::Play, i};
    }
    return {ResumeDecision::Kind::NotInList, 0};
}

}  // namespace zelvo::r32
