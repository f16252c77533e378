#pragma once
// The rules of channel zapping, typed channel numbers and the last channel, without widgets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"

namespace zelvo::r32 {

// The typed number keeps this many digits (the latest ones).
inline constexpr std::size_t kMaxDigits = 5;

// Where a zap by step (+1 / -1) lands in a list of count rows (count > 0). current: the row of the
// playing channel; selected: the list's selection. Without either, forward starts before the first
// row and back at it, so both land on an end. The result wraps at both ends.
std::size_t zap_target(std::optional<std::size_t> current, std::optional<std::size_t> selected, int step,
                       std::size_t count);

// digits with d appended, only the last kMaxDigits kept.
std::string push_digit(std::string_view digits, char d);

// The row (0-based) of the typed number in a list of count rows; none when it is outside 1..count.
std::optional<std::size_t> number_to_row(std::string_view digits, std::size_t count);

// Whether a played channel may be stored as the last channel: not a local file ("file:", "/", a
// drive path), not a catch-up copy ("/timeshift/" addresses, names beginning with "⏪ ").
bool storable_as_last(const Channel& channel);

// The resume at start: the row of the stored channel's address in the loaded list.
struct ResumeDecision {
    enum class Kind { Skip, Play, NotInList } kind = Kind::Skip;
    std::size_t row = 0;
};
ResumeDecision decide_resume(bool enabled, const std::optional<Channel>& stored, bool user_playing,
                             const std::vector<Channel>* list);

}  // namespace zelvo::r32
