#pragma once
// The guide index: programme records per guide channel id and the display names of each guide
// channel, both in document order of first appearance, plus a normalised name index built once so
// that matching a channel is a few hash lookups.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvo::epg {

// Texts point into the owning index's arena: valid as long as the index lives.
struct EpgProgram {
    double start = 0;  // epoch seconds, never 0
    double stop = 0;   // 0 when unknown
    std::string_view title;
    std::string_view desc;
};

// A record copied out of an index (safe to keep after the index is replaced).
struct EpgProgramInfo {
    double start = 0;
    double stop = 0;
    std::string title;
    std::string desc;
    explicit EpgProgramInfo(const EpgProgram& p)
        : start(p.start), stop(p.stop), title(p.title), desc(p.desc) {}
    EpgProgramInfo() = default;
};

// Append-only storage for the index's texts; blocks never move, so views stay valid.
class TextArena {
public:
    std::string_view add(std::string_view text);
    std::size_t bytes_reserved() const { return reserved_; }

private:
    struct BlockFree {
        void operator()(char* block) const noexcept;
    };
    std::vector<std::unique_ptr<char, BlockFree>> blocks_;
    std::size_t used_ = 0;
    std::size_t block_size_ = 0;
    std::size_t reserved_ = 0;
};

// What a channel of the list offers for matching (its attributes tvg-id and tvg-name and its name).
struct EpgChannelKeys {
    std::string tvg_id;
    std::string tvg_name;
    std::string name;
};

struct CurrentNext {
    std::optional<EpgProgramInfo> current;
    std::optional<EpgProgramInfo> next;
    std::string channel;  // the guide channel that answered; empty when none did
};

class EpgIndex {
public:
    using ProgramList = std::vector<EpgProgram>;

    EpgIndex() = default;
    EpgIndex(const EpgIndex&) = delete;
    EpgIndex& operator=(const EpgIndex&) = delete;
    EpgIndex(EpgIndex&&) = default;
    EpgIndex& operator=(EpgIndex&&) = default;

    // Building (one thread). Later calls for a known id append / replace in place.
    ProgramList& programs_for(std::string_view channel_id);
    void append_program(std::string_view channel_id, double start, double stop,
                        std::string_view title, std::string_view desc);
    // A record whose texts already live in this index (store_text).
    void append_stored_program(std::string_view channel_id, const EpgProgram& program);
    void set_aliases(std::string_view channel_id, std::vector<std::string> names);
    std::string_view store_text(std::string_view text) { return arena_.add(text); }
    // Sorts each list by start (stable) and builds the matching index; call once when complete.
    void finish(bool sort_programs);

    // Reading (any thread once finished).
    const std::vector<std::pair<std::string, ProgramList>>& programs() const { return programs_; }
    const std::vector<std::pair<std::string, std::vector<std::string>>>& aliases() const {
        return aliases_;
    }
    const ProgramList* find_programs(std::string_view channel_id) const;
    std::size_t program_count() const { return program_count_; }
    bool empty() const { return program_count_ == 0; }
    double loaded_at = 0;

    // Guide channel ids for a list channel, in the order they are to be tried.
    std::vector<std::string> candidates(const EpgChannelKeys& keys) const;
    CurrentNext current_next(const EpgChannelKeys& keys, double now) const;
    // Rough heap footprint of what the index keeps, for the benchmarks.
    std::size_t memory_bytes() const;

private:
    struct StrHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    template <class V>
    using StrMap = std::unordered_map<std::string, V, StrHash, std::equal_to<>>;

    // candidate guide channels as positions: aliases first (as alias positions), then program ids
    void candidate_lists(const EpgChannelKeys& keys,
                         std::vector<const std::string*>& out) const;

    TextArena arena_;
    std::vector<std::pair<std::string, ProgramList>> programs_;
    StrMap<std::size_t> program_pos_;
    std::vector<std::pair<std::string, std::vector<std::string>>> aliases_;
    StrMap<std::size_t> alias_pos_;
    StrMap<std::vector<std::uint32_t>> by_normalised_;
    std::size_t program_count_ = 0;
    std::size_t last_pos_ = 0;  // guides list a channel's programmes together
};

using EpgIndexPtr = std::shared_ptr<const EpgIndex>;

// The matching of the whole player (except the guide grid): guide channel ids for a list channel,
// and what is on now and next on the first of them that has either.
std::vector<std::string> epg_candidates(const EpgIndex& index, const EpgChannelKeys& keys);
CurrentNext current_next_program(const EpgIndex& index, const EpgChannelKeys& keys, double now);

// "EPG não carregado" or "{n} programas".
std::string epg_status_text(const EpgIndex* index);

}  // namespace zelvo::epg
