#pragma once
// Changes of the loaded list against the one seen before: signature, comparison, baseline file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/channel.h"

namespace zelvo::provider {

struct ListChange {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::int64_t changed = 0;
    std::int64_t total = 0;
    bool operator==(const ListChange&) const = default;
};

// SHA-1 hex of: the length, "|", then "url::name" of the first 500 entries joined by "|".
std::string list_signature(const std::vector<Channel>& list);

// Compares list with the baseline file and replaces the file with list (compact JSON through
// "<file>.tmp"). A failed write is logged as a warning and the result still stands. Calls run one
// at a time across threads, so the file is never written by two at once.
ListChange compare_with_baseline(const std::vector<Channel>& list, const std::filesystem::path& baseline_file,
                                 std::int64_t now_epoch_s);

// "Total atual: ..\nNovos: ..\nRemovidos: ..\nAlterados: ..".
std::string change_text(const ListChange& change);

}  // namespace zelvo::provider
