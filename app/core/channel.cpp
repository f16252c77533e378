/*
 * Implements the packed record and its builder. A record's texts sit in one block: a field count,
 * the end offset of each field, then the bytes. The block is the shared static empty block, a heap
 * block the record owns, or a slice of an arena that the record does not own. Every change repacks
 * all fields into a new owned block through adopt, while the extra JSON is shared between copies
 * and replaced as a whole on change. ChannelBuilder collects one record's texts in reusable
 * buffers and packs them once through from_fields.
 */
#include "core/channel.h"

#include <cstring>
#include <stdexcept>
#include <unordered_map>


namespace zelvo {

namespace {
// The block of a record without any text: four empty fields.
alignas(4) constexpr char kEmptyBlock[20] = {4, 0, 0, 0};
}  // namespace

// The static empty block is never owned, so release never deletes it.
Channel::Channel() : data_(kEmptyBlock) {}

Channel::~Channel() { release(); }

// A copy allocates its own block even when the source lives in an arena, so it can outlive that
// arena; the extra JSON pointer is shared, not duplicated.
Channel::Channel(const Channel& other) : data_(kEmptyBlock), extra_(other.extra_) {
    if (other.data_ != kEmptyBlock) {
        const std::size_t size = other.block_size();
        char* block = new char[size];
        std::memcpy(block, other.data_, size);
        data_ = block;
        owned_ = true;
    }
}

Channel& Channel::operator=(const Channel& other) {
    if (this != &other) {
        // Building the copy first leaves this record unchanged if the allocation throws.
        Channel copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Channel::Channel(Channel&& other) noexcept
    : data_(other.data_), owned_(other.owned_), extra_(std::move(other.extra_)) {
    // The source falls back to the empty block and gives up ownership, so its destructor frees
    // nothing.
    other.data_ = kEmptyBlock;
    other.owned_ = false;
}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        owned_ = other.owned_;
        extra_ = std::move(other.extra_);
        other.data_ = kEmptyBlock;
        other.owned_ = false;
    }
    return *this;
}

void Channel::release() noexcept {
    if (owned_) delete[] data_;
    data_ = kEmptyBlock;
    owned_ = false;
}

// The last field's end offset sits in slot n; for n = 4 with fields "a", "bc", "", "d" the header
// is 4 * 5 = 20 bytes, the last end is 4, and the size is 24.
std::size_t Channel::block_size() const {
    const std::uint32_t n = count();
    std::uint32_t end = 0;
    std::memcpy(&end, data_ + 4 * n, 4);
    return 4 * (1 + static_cast<std::size_t>(n)) + end;
}

std::size_t Channel::packed_size(const std::string_view* fields, std::size_t n) {
    std::size_t bytes = 4 * (1 + n);
    for (std::size_t i = 0; i < n; ++i) bytes += fields[i].size();
    return bytes;
}

// Offsets are cumulative ends: for "a", "bc", "" the slots hold 1, 3, 3, so field i spans from
// slot i (or 0) to slot i + 1.
void Channel::pack_into(char* p, const std::string_view* fields, std::size_t n) {
    const auto count = static_cast<std::uint32_t>(n);
    std::memcpy(p, &count, 4);
    char* text = p + 4 * (1 + n);
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Empty fields skip the copy, since an empty view's data pointer may be null.
        if (!fields[i].empty()) std::memcpy(text + end, fields[i].data(), fields[i].size());
        end += static_cast<std::uint32_t>(fields[i].size());
        std::memcpy(p + 4 * (1 + i), &end, 4);
    }
}

void Channel::adopt(const std::string_view* fields, std::size_t n) {
    // Pack first: the fields may view the block being replaced.
    char* block = new char[packed_size(fields, n)];
    pack_into(block, fields, n);
    release();
    data_ = block;
    owned_ = true;
}

// With an arena, owned_ stays false, so release leaves arena memory alone and the arena frees it.
Channel Channel::from_fields(const std::string_view* fields, std::size_t n, ChannelArena* arena) {
    Channel c;
    if (!arena) {
        c.adopt(fields, n);
        return c;
    }
    char* block = arena->allocate(packed_size(fields, n));
    pack_into(block, fields, n);
    c.data_ = block;
    return c;
}

std::uint32_t Channel::count() const {
    std::uint32_t n = 0;
    std::memcpy(&n, data_, 4);
    return n;
}

// Precondition: i < count(). Field 0 begins at offset 0, every other field at the previous field's
// end.
std::string_view Channel::field(std::size_t i) const {
    const char* p = data_;
    std::uint32_t n = 0;
    std::memcpy(&n, p, 4);
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    if (i > 0) std::memcpy(&begin, p + 4 * i, 4);
    std::memcpy(&end, p + 4 * (1 + i), 4);
    return {p + 4 * (1 + n) + begin, end - begin};
}

Channel Channel::make(std::string_view name, std::string_view group, std::string_view logo, std::string_view url,
                      const std::vector<Attr>& attrs) {
    std::vector<std::string_view> fields{name, group, logo, url};
    for (const auto& a : attrs) {
        fields.push_back(a.key);
        fields.push_back(a.value);
    }
    return from_fields(fields.data(), fields.size());
}

std::vector<Attr> Channel::attrs() const {
    std::vector<Attr> out;
    out.reserve(attr_count());
    for (std::size_t i = 0; i < attr_count(); ++i) out.push_back(attr_at(i));
    return out;
}

std::optional<std::string_view> Channel::attr(std::string_view key) const {
    const std::size_t n = attr_count();
    for (std::size_t i = 0; i < n; ++i) {
        if (field(kFixed + 2 * i) == key) return field(kFixed + 2 * i + 1);
    }
    return std::nullopt;
}

std::string_view Channel::attr_or(std::string_view key, std::string_view fallback) const {
    const auto v = attr(key);
    return v ? *v : fallback;
}

// The views still point into the current block; adopt packs them into the new block before
// releasing the old one.
void Channel::set_field(std::size_t i, std::string_view v) {
    std::vector<std::string_view> fields;
    const std::uint32_t n = count();
    fields.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) fields.push_back(k == i ? v : field(k));
    adopt(fields.data(), fields.size());
}

void Channel::set_attr(std::string_view key, std::string_view value) {
    std::vector<std::string_view> fields;
    const std::uint32_t n = count();
    bool replaced = false;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Value slots are the odd positions after the four fixed fields; the key sits just before
        // each one.
        if (k >= kFixed && (k - kFixed) % 2 == 1 && field(k - 1) == key) {
            fields.push_back(value);
            replaced = true;
        } else {
            fields.push_back(field(k));
        }
    }
    // A new key appends one key/value pair, so attr_count grows by one.
    if (!replaced) {
        fields.push_back(key);
        fields.push_back(value);
    }
    adopt(fields.data(), fields.size());
}

const nlohmann::ordered_json* Channel::extra_value(std::string_view key) const {
    if (!extra_) return nullptr;
    const auto it = extra_->find(std::string(key));
    return it == extra_->end() ? nullptr : &*it;
}

void Channel::set_extra(const std::string& key, nlohmann::ordered_json value) {
    // Copy-on-write: other records sharing the old object keep it unchanged.
    auto copy = extra_ ? std::make_shared<nlohmann::ordered_json>(*extra_)
                       : std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    (*copy)[key] = std::move(value);
    extra_ = std::move(copy);
}

std::size_t Channel::heap_bytes() const {
    std::size_t n = data_ != kEmptyBlock ? block_size() : 0;
    // Extra data counts as its serialized length.
    if (extra_) n += extra_->dump().size();
    return n;
}

bool operator==(const Channel& a, const Channel& b) {
    const std::size_t size = a.block_size();
    // Block bytes are compared, so attribute order matters; a null extra equals only another null
    // extra.
    if (size != b.block_size() || std::memcmp(a.data_, b.data_, size) != 0) return false;
    if (!a.extra_ || !b.extra_) return !a.extra_ && !b.extra_;
    return *a.extra_ == *b.extra_;
}

void ChannelBuilder::reset() {
    name.clear();
    group.clear();
    logo.clear();
    url.clear();
    attr_text_.clear();
    spans_.clear();
    extra_.reset();
}

void ChannelBuilder::add_attr(std::string_view key, std::string_view value) {
    // Offsets are stored instead of views because appending may reallocate attr_text_.
    spans_.emplace_back(attr_text_.size(), key.size());
    attr_text_.append(key);
    spans_.emplace_back(attr_text_.size(), value.size());
    attr_text_.append(value);
}

void ChannelBuilder::set_attr(std::string_view key, std::string_view value) {
    for (std::size_t i = 0; i < spans_.size(); i += 2) {
        if (std::string_view(attr_text_).substr(spans_[i].first, spans_[i].second) == key) {
            // Rare (a repeated key): the old value stays in the buffer, unused.
            spans_[i + 1] = {attr_text_.size(), value.size()};
            attr_text_.append(value);
            return;
        }
    }
    add_attr(key, value);
}

void ChannelBuilder::set_extra(const std::string& key, nlohmann::ordered_json value) {
    if (!extra_) extra_ = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    (*extra_)[key] = std::move(value);
}

Channel ChannelBuilder::build(ChannelArena* arena) {
    fields_.assign({name, group, logo, url});
    const std::string_view text = attr_text_;
    // These views into the builder's strings last only until from_fields has packed them.
    for (const auto& [off, len] : spans_) fields_.push_back(text.substr(off, len));
    Channel c = Channel::from_fields(fields_.data(), fields_.size(), arena);
    // The built record gets its own copy, so later set_extra calls on the reused builder do not
    // reach it.
    if (extra_) c.extra_ = std::make_shared<const nlohmann::ordered_json>(*extra_);
    return c;
}

std::string_view group_key(const Channel& channel) {
    return channel.group().empty() ? kNoGroupKey : channel.group();
}

// Groups "A", "", "A" give [("A", 2), ("Sem grupo", 1)]; an empty group counts under kNoGroupKey.
GroupCounts build_group_counts(const std::vector<Channel>& channels) {
    GroupCounts counts;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& ch : channels) {
        const std::string_view key = group_key(ch);
        const auto it = index.find(key);
        if (it != index.end()) {
            ++counts[it->second].second;
            continue;
        }
        // Keys view the channels' own bytes, which outlive this function's map.
        index.emplace(key, counts.size());
        counts.emplace_back(std::string(key), 1);
    }
    return counts;
}

}  // namespace zelvo
