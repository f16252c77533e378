/*
 * Builds and queries the guide index. Texts are copied into a TextArena of growing blocks that
 * never move, so the views held in EpgProgram stay valid. Programme lists and aliases are vectors
 * in order of first appearance, each with a hash map from id to position. Building uses
 * append_program and set_aliases and ends with one call to finish(), which sorts the lists and
 * builds the normalised name map. candidate_lists then turns a list channel's keys into guide ids,
 * and both candidates and current_next use its result.
 */
#include "core/epg/epg_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "core/epg/epg_text.h"

namespace zelvo::epg {

namespace {

// 2 MiB is the huge page size used here for alignment and rounding.
constexpr std::size_t kHugePage = 2u << 20;

// Big blocks ask for huge pages where the system has them: a large guide then costs a few
// hundred page faults instead of hundreds of thousands.
char* allocate_block(std::size_t size) {
#ifdef __linux__
    // aligned_alloc needs the size to be a multiple of the alignment, which is why the check is
    // made. madvise is only a hint, and its result is ignored.
    if (size % kHugePage == 0) {
        void* p = std::aligned_alloc(kHugePage, size);
        if (p == nullptr) throw std::bad_alloc();
        madvise(p, size, MADV_HUGEPAGE);
        return static_cast<char*>(p);
    }
#endif
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<char*>(p);
}

}  // namespace

// Both allocation paths take memory from the C allocator, so free() releases either kind of block.
void TextArena::BlockFree::operator()(char* block) const noexcept { std::free(block); }

std::string_view TextArena::add(std::string_view text) {
    // Empty texts take no space and come back as an empty view.
    if (text.empty()) return {};
    // A text that does not fit starts a new block, and the rest of the old block stays unused.
    if (used_ + text.size() > block_size_) {
        // Growing blocks keep small indexes small and big ones at few allocations.
        std::size_t size = std::clamp<std::size_t>(reserved_ / 4, 64 * 1024, 16 * 1024 * 1024);
        if (size >= kHugePage) size = (size + kHugePage - 1) / kHugePage * kHugePage;
        size = std::max(size, text.size());
        blocks_.emplace_back(allocate_block(size));
        block_size_ = size;
        used_ = 0;
        reserved_ += size;
    }
    char* dest = blocks_.back().get() + used_;
    std::memcpy(dest, text.data(), text.size());
    used_ += text.size();
    return {dest, text.size()};
}

EpgIndex::ProgramList& EpgIndex::programs_for(std::string_view channel_id) {
    // Consecutive records of one channel take this path and skip the hash lookup.
    if (last_pos_ < programs_.size() && programs_[last_pos_].first == channel_id)
        return programs_[last_pos_].second;
    auto it = program_pos_.find(channel_id);
    if (it != program_pos_.end()) {
        last_pos_ = it->second;
        return programs_[it->second].second;
    }
    // The returned reference points into programs_, so a later call that adds a channel may move
    // it. Don't hold it across such calls.
    last_pos_ = programs_.size();
    program_pos_.emplace(std::string(channel_id), programs_.size());
    programs_.emplace_back(std::string(channel_id), ProgramList{});
    return programs_.back().second;
}

void EpgIndex::append_stored_program(std::string_view channel_id, const EpgProgram& program) {
    // The texts are not copied, so their views must already point into this index's arena.
    programs_for(channel_id).push_back(program);
    ++program_count_;
}

void EpgIndex::append_program(std::string_view channel_id, double start, double stop,
                              std::string_view title, std::string_view desc) {
    programs_for(channel_id).push_back({start, stop, arena_.add(title), arena_.add(desc)});
    ++program_count_;
}

void EpgIndex::set_aliases(std::string_view channel_id, std::vector<std::string> names) {
    auto it = alias_pos_.find(channel_id);
    if (it != alias_pos_.end()) {
        aliases_[it->second].second = std::move(names);  // keeps its first position
        return;
    }
    alias_pos_.emplace(std::string(channel_id), aliases_.size());
    aliases_.emplace_back(std::string(channel_id), std::move(names));
}

void EpgIndex::finish(bool sort_programs) {
    // The count is rebuilt from the lists, so records pushed straight through programs_for are
    // counted too. Stable sorting keeps document order among records with the same start.
    program_count_ = 0;
    for (auto& [id, list] : programs_) {
        if (sort_programs)
            std::stable_sort(list.begin(), list.end(), [](const EpgProgram& a, const EpgProgram& b) {
                return a.start < b.start;
            });
        list.shrink_to_fit();
        program_count_ += list.size();
    }
    by_normalised_.clear();
    for (std::uint32_t pos = 0; pos < aliases_.size(); ++pos) {
        auto add = [&](std::string_view text) {
            auto& slots = by_normalised_[normalise_key(text)];
            // Positions arrive in increasing order, so checking only the last slot stores each
            // position once per key, even when the id and a name normalise to the same key.
            if (slots.empty() || slots.back() != pos) slots.push_back(pos);
        };
        add(aliases_[pos].first);
        for (const auto& name : aliases_[pos].second) add(name);
    }
}

const EpgIndex::ProgramList* EpgIndex::find_programs(std::string_view channel_id) const {
    auto it = program_pos_.find(channel_id);
    return it == program_pos_.end() ? nullptr : &programs_[it->second].second;
}

void EpgIndex::candidate_lists(const EpgChannelKeys& keys,
                               std::vector<const std::string*>& out) const {
    const std::string_view raw[3] = {keys.tvg_id, keys.tvg_name, keys.name};
    // Keys are matched after normalisation against the aliases, then exactly against the programme
    // ids.
    std::vector<std::uint32_t> positions;
    for (std::string_view key : raw) {
        if (key.empty()) continue;
        auto it = by_normalised_.find(normalise_key(key));
        if (it != by_normalised_.end())
            positions.insert(positions.end(), it->second.begin(), it->second.end());
    }
    // Sorting by position puts the matches in alias order, not in key order. For example, if
    // tvg_id hits positions 3 and the name hits 1 and 3, the result is alias 1 followed by alias
    // 3.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (std::uint32_t pos : positions) out.push_back(&aliases_[pos].first);
    for (std::string_view key : raw) {
        if (key.empty()) continue;
        auto it = program_pos_.find(key);
        if (it == program_pos_.end()) continue;
        const std::string* id = &programs_[it->second].first;
        // The comparison is by content, because a programme id may equal an alias id that is
        // already listed.
        const bool seen = std::any_of(out.begin(), out.end(),
                                      [&](const std::string* s) { return *s == *id; });
        if (!seen) out.push_back(id);
    }
}

std::vector<std::string> EpgIndex::candidates(const EpgChannelKeys& keys) const {
    std::vector<const std::string*> ids;
    candidate_lists(keys, ids);
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const std::string* id : ids) out.push_back(*id);
    return out;
}

CurrentNext EpgIndex::current_next(const EpgChannelKeys& keys, double now) const {
    std::vector<const std::string*> ids;
    candidate_lists(keys, ids);
    for (const std::string* id : ids) {
        const ProgramList* list = find_programs(*id);
        if (list == nullptr || list->empty()) continue;
        // Lists are sorted by start: the next one is the first that starts after now, the
        // current one the last earlier record still running (or without an end).
        auto next = std::upper_bound(list->begin(), list->end(), now,
                                     [](double t, const EpgProgram& p) { return t < p.start; });
        const EpgProgram* current = nullptr;
        for (auto it = next; it != list->begin();) {
            --it;
            if (it->stop <= 0 || now < it->stop) {
                current = &*it;
                break;
            }
        }
        // A channel with neither a running nor a coming record gives no answer, and the next
        // candidate is tried.
        if (current == nullptr && next == list->end()) continue;
        CurrentNext result;
        if (current != nullptr) result.current.emplace(*current);
        if (next != list->end()) result.next.emplace(*next);
        result.channel = *id;
        return result;
    }
    return {};
}

std::size_t EpgIndex::memory_bytes() const {
    std::size_t total = arena_.bytes_reserved();
    for (const auto& [id, list] : programs_)
        total += sizeof(programs_[0]) + id.capacity() + list.capacity() * sizeof(EpgProgram) + 64;
    for (const auto& [id, names] : aliases_) {
        total += sizeof(aliases_[0]) + id.capacity() + 64;
        for (const auto& n : names) total += sizeof(n) + n.capacity();
    }
    for (const auto& [key, slots] : by_normalised_)
        total += sizeof(key) + key.capacity() + slots.capacity() * sizeof(std::uint32_t) + 64;
    return total;
}

std::vector<std::string> epg_candidates(const EpgIndex& index, const EpgChannelKeys& keys) {
    return index.candidates(keys);
}

CurrentNext current_next_program(const EpgIndex& index, const EpgChannelKeys& keys, double now) {
    return index.current_next(keys, now);
}

std::string epg_status_text(const EpgIndex* index) {
    if (index == nullptr || index->empty()) return "EPG não carregado";
    return std::to_string(index->program_count()) + " programas";
}

}  // namespace zelvo::epg
