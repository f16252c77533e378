#pragma once
// The channel record: one playable entry of a list. A record keeps its texts in one block (a
// 1M-entry list must fit in a few hundred MB); the records of a parsed or cached list share large
// blocks of an arena owned by the list, and a loaded list is shared read-only between threads as a
// ChannelList. A copy of a record always owns its own block.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

struct Attr {
    std::string_view key;
    std::string_view value;
};

class ChannelArena;

class Channel {
public:
    // Name given to an entry without one, and the group of an entry without a group.
    static constexpr std::string_view kUnknownName = "Unknown Channel";
    static constexpr std::string_view kUngrouped = "Ungrouped";

    Channel();  // every text empty, no attributes
    ~Channel();
    Channel(const Channel& other);
    Channel& operator=(const Channel& other);
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    static Channel make(std::string_view name, std::string_view group, std::string_view logo,
                        std::string_view url, const std::vector<Attr>& attrs = {});
    // fields: name, group, logo, url, then key and value of each attribute (n = 4 + 2 * attrs).
    // With an arena the record lives in it and must not outlive it (see make_channel_list).
    static Channel from_fields(const std::string_view* fields, std::size_t n, ChannelArena* arena = nullptr);

    std::string_view name() const { return field(0); }
    std::string_view group() const { return field(1); }
    std::string_view logo() const { return field(2); }
    std::string_view url() const { return field(3); }

    // Attributes in their stored order; keys are unique.
    std::size_t attr_count() const { return (count() - kFixed) / 2; }
    Attr attr_at(std::size_t i) const { return {field(kFixed + 2 * i), field(kFixed + 2 * i + 1)}; }
    std::vector<Attr> attrs() const;
    std::optional<std::string_view> attr(std::string_view key) const;
    // The value, or fallback when the key is absent.
    std::string_view attr_or(std::string_view key, std::string_view fallback = {}) const;
    bool has_attr(std::string_view key) const { return attr(key).has_value(); }

    // Copies with one field changed (records are values; change a copy).
    void set_name(std::string_view v) { set_field(0, v); }
    void set_group(std::string_view v) { set_field(1, v); }
    void set_logo(std::string_view v) { set_field(2, v); }
    void set_url(std::string_view v) { set_field(3, v); }
    // Replaces the value of key, or appends the pair when the key is new.
    void set_attr(std::string_view key, std::string_view value);

    // Keys beyond the five (catalogue and catch-up copies): a JSON object, null when none.
    const nlohmann::ordered_json* extra() const { return extra_.get(); }
    const nlohmann::ordered_json* extra_value(std::string_view key) const;
    void set_extra(const std::string& key, nlohmann::ordered_json value);

    // The record as a JSON object: name, group, logo, url, attrs, then any extra keys.
    nlohmann::ordered_json to_json() const;
    // A record from a JSON object; missing texts read as empty, other scalars as their text.
    // Throws std::invalid_argument when value is not an object.
    static Channel from_json(const nlohmann::ordered_json& value);

    // Bytes the record holds on the heap besides sizeof(Channel) (for the memory figures).
    std::size_t heap_bytes() const;

    friend bool operator==(const Channel& a, const Channel& b);

private:
    friend class ChannelBuilder;
    static constexpr std::size_t kFixed = 4;
    std::uint32_t count() const;
    std::string_view field(std::size_t i) const;
    void set_field(std::size_t i, std::string_view v);
    static std::size_t packed_size(const std::string_view* fields, std::size_t n);
    static void pack_into(char* dest, const std::string_view* fields, std::size_t n);
    void adopt(const std::string_view* fields, std::size_t n);  // replaces the block with an owned one
    void release() noexcept;
    std::size_t block_size() const;

    // [uint32 field count][uint32 end offset of each field][the fields' bytes]
    const char* data_;
    bool owned_ = false;
    std::shared_ptr<const nlohmann::ordered_json> extra_;
};

using ChannelList = std::shared_ptr<const std::vector<Channel>>;

// Large blocks for the records of one list: one allocation per few MB instead of one per record,
// and on Linux in huge pages where the system allows it (page faults dominate a large parse).
class ChannelArena {
public:
    ChannelArena() = default;
    ~ChannelArena();
    ChannelArena(const ChannelArena&) = delete;
    ChannelArena& operator=(const ChannelArena&) = delete;
    char* allocate(std::size_t bytes);  // 4-byte aligned
    std::size_t reserved_bytes() const { return reserved_; }

private:
    struct Block {
        char* data;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    char* cur_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
};

// The shared list of records, keeping their arena alive for as long as the list lives.
ChannelList make_channel_list(std::vector<Channel>&& records, std::shared_ptr<ChannelArena> arena);

// Collects the texts of one record and packs them once. Reused between records, it keeps its
// buffers, so building a long list allocates little more than the records themselves.
class ChannelBuilder {
public:
    void reset();
    std::string name, group, logo, url;
    // Appends the pair without looking for the key (the caller adds each key once).
    void add_attr(std::string_view key, std::string_view value);
    // Replaces the value of a key added before, or adds it.
    void set_attr(std::string_view key, std::string_view value);
    void set_extra(const std::string& key, nlohmann::ordered_json value);
    Channel build(ChannelArena* arena = nullptr);

private:
    std::string attr_text_;                                // keys and values, back to back
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // (offset, length) into attr_text_
    std::vector<std::string_view> fields_;
    std::shared_ptr<nlohmann::ordered_json> extra_;
};

// Appends the record as compact JSON (the form of the caches and of zelvo-tool).
void append_channel_json(std::string& out, const Channel& channel);

// group key: the record's group, or "Sem grupo" when empty.
inline constexpr std::string_view kNoGroupKey = "Sem grupo";
std::string_view group_key(const Channel& channel);

// Group key → number of records, in order of first appearance.
using GroupCounts = std::vector<std::pair<std::string, std::int64_t>>;
GroupCounts build_group_counts(const std::vector<Channel>& channels);

}  // namespace zelvo
