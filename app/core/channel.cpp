#include "core/channel.h"

#include <cstring>
#include <stdexcept>
#include <unordered_map>


namespace zelvo {

Channel::Channel() : data_(pack({{}, {}, {}, {}})) {}

std::string Channel::pack(const std::vector<std::string_view>& fields) {
    std::string data;
    pack_into(data, fields.data(), fields.size());
    return data;
}

void Channel::pack_into(std::string& data, const std::string_view* fields, std::size_t n) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i) bytes += fields[i].size();
    data.resize(4 * (1 + n) + bytes);
    char* p = data.data();
    const auto count = static_cast<std::uint32_t>(n);
    std::memcpy(p, &count, 4);
    char* text = p + 4 * (1 + n);
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!fields[i].empty()) std::memcpy(text + end, fields[i].data(), fields[i].size());
        end += static_cast<std::uint32_t>(fields[i].size());
        std::memcpy(p + 4 * (1 + i), &end, 4);
    }
}

Channel Channel::from_fields(const std::string_view* fields, std::size_t n) {
    Channel c(Packed{});
    pack_into(c.data_, fields, n);
    return c;
}

std::uint32_t Channel::count() const {
    std::uint32_t n = 0;
    std::memcpy(&n, data_.data(), 4);
    return n;
}

std::string_view Channel::field(std::size_t i) const {
    const char* p = data_.data();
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
    Channel c;
    c.data_ = pack(fields);
    return c;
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

void Channel::set_field(std::size_t i, std::string_view v) {
    std::vector<std::string_view> fields;
    const std::uint32_t n = count();
    fields.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) fields.push_back(k == i ? v : field(k));
    data_ = pack(fields);  // pack copies before the old buffer goes away
}

void Channel::set_attr(std::string_view key, std::string_view value) {
    std::vector<std::string_view> fields;
    const std::uint32_t n = count();
    bool replaced = false;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (k >= kFixed && (k - kFixed) % 2 == 1 && field(k - 1) == key) {
            fields.push_back(value);
            replaced = true;
        } else {
            fields.push_back(field(k));
        }
    }
    if (!replaced) {
        fields.push_back(key);
        fields.push_back(value);
    }
    data_ = pack(fields);
}

const nlohmann::ordered_json* Channel::extra_value(std::string_view key) const {
    if (!extra_) return nullptr;
    const auto it = extra_->find(std::string(key));
    return it == extra_->end() ? nullptr : &*it;
}

void Channel::set_extra(const std::string& key, nlohmann::ordered_json value) {
    auto copy = extra_ ? std::make_shared<nlohmann::ordered_json>(*extra_)
                       : std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    (*copy)[key] = std::move(value);
    extra_ = std::move(copy);
}

std::size_t Channel::heap_bytes() const {
    std::size_t n = data_.capacity() > 15 ? data_.capacity() + 1 : 0;
    if (extra_) n += extra_->dump().size();
    return n;
}

bool operator==(const Channel& a, const Channel& b) {
    if (a.data_ != b.data_) return false;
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

Channel ChannelBuilder::build() {
    fields_.assign({name, group, logo, url});
    const std::string_view text = attr_text_;
    for (const auto& [off, len] : spans_) fields_.push_back(text.substr(off, len));
    Channel c = Channel::from_fields(fields_.data(), fields_.size());
    if (extra_) c.extra_ = std::make_shared<const nlohmann::ordered_json>(*extra_);
    return c;
}

std::string_view group_key(const Channel& channel) {
    return channel.group().empty() ? kNoGroupKey : channel.group();
}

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
