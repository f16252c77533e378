/*
 * Compares a channel list with the baseline file left by the previous call, then replaces that
 * file with the current list. compare_with_baseline keys the list by URL (the last entry with a
 * URL wins, its first position is kept) and reads the old file through a streaming handler into a
 * URL to name/group index. It counts added, changed and removed URLs, then writes the new baseline
 * by hand through a temporary file and a rename. A process-wide mutex makes each read, compare and
 * write run as one step. list_signature and change_text are independent helpers for fingerprinting
 * a list and formatting the counts.
 */
#include "core/provider/list_changes.h"

#include <openssl/evp.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "core/app_log.h"
#include "core/json_stream.h"

namespace zelvo::provider {
namespace fs = std::filesystem;

namespace {

// What the baseline remembers per URL; a difference in either field counts the URL as changed.
struct Entry {
    std::string name;
    std::string group;
};
using Index = std::unordered_map<std::string, Entry>;

std::mutex& compare_mutex() {
    static std::mutex m;
    return m;
}

// Reads "channels" record by record (a 1M-entry baseline would make a large tree); anything
// malformed reads as no baseline.
class BaselineHandler {
public:
    explicit BaselineHandler(Index& out) : out_(out) {}
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, std::string_view) { return true; }
    bool string(std::string& v) {
        // Depth 1 is the root object, 2 the "channels" object and 3 one entry, so only an entry's
        // own "name" or "group" strings are kept. Strings in deeper objects are skipped, and so is
        // "saved_at", which is a number.
        if (depth_ == 3 && in_channels_) {
            if (key_ == "name") current_->second.name = std::move(v);
            else if (key_ == "group") current_->second.group = std::move(v);
        }
        return true;
    }
    bool key(std::string& k) {
        // Only top-level keys switch this flag, so every key after "channels" at that level turns
        // it off again.
        if (depth_ == 1) in_channels_ = k == "channels";
        // Each URL key opens a fresh record. A URL repeated in the file resets its record, so the
        // last occurrence wins.
        if (depth_ == 2 && in_channels_) current_ = out_.insert_or_assign(k, Entry{}).first;
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) {
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }

private:
    Index& out_;
    Index::iterator current_;
    std::string key_;
    int depth_ = 0;
    bool in_channels_ = false;
};

Index read_baseline(const fs::path& file) {
    Index out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    // One 64 KiB buffer is reused for every chunk, so each returned view holds only until the next
    // read. Once the file is exhausted, gcount() is 0 and the view is empty.
    std::string buf(1 << 16, '\0');
    json_stream::Source source = [&]() -> std::string_view {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        return std::string_view(buf.data(), static_cast<std::size_t>(in.gcount()));
    };
    BaselineHandler handler(out);
    std::string error;
    // A parse error discards the partial index, so a truncated or corrupt file counts as no
    // baseline at all rather than as a shorter one.
    if (!json_stream::parse(std::move(source), handler, error)) out.clear();
    return out;
}

// Compact JSON, non-ASCII as is, written by hand so a 1M-entry list needs no tree.
void append_string(std::string& out, std::string_view s) {
    // ensure_ascii is off and the replace handler is used, so invalid UTF-8 in a name becomes
    // U+FFFD instead of throwing mid-write.
    out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_baseline(const fs::path& file, const std::vector<std::pair<std::string_view, const Channel*>>& order,
                    std::int64_t now) {
    // Produces the shape BaselineHandler reads back: a numeric "saved_at" it ignores, and
    // "channels" keyed by URL with name and group objects.
    std::string text = "{\"saved_at\":" + std::to_string(now) + ",\"channels\":{";
    bool first = true;
    for (const auto& [url, ch] : order) {
        if (!first) text += ',';
        first = false;
        append_string(text, url);
        text += ":{\"name\":";
        append_string(text, ch->name());
        text += ",\"group\":";
        append_string(text, ch->group());
        text += '}';
    }
    text += "}}";
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("nao foi possivel abrir " + tmp.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) throw std::runtime_error("nao foi possivel gravar " + tmp.string());
    }
    fs::rename(tmp, file);
}

}  // namespace

// Only the first 500 entries are hashed, plus the total count. For example, a list of two gives
// "2|u1::n1|u2::n2", whose SHA-1 digest becomes 40 lowercase hex characters.
std::string list_signature(const std::vector<Channel>& list) {
    std::string text = std::to_string(list.size()) + "|";
    const std::size_t n = std::min<std::size_t>(list.size(), 500);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += '|';
        text += list[i].url();
        text += "::";
        text += list[i].name();
    }
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), d, &len, EVP_sha1(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

ListChange compare_with_baseline(const std::vector<Channel>& list, const fs::path& baseline_file,
                                 std::int64_t now_epoch_s) {
    // Held across the read, the compare and the write, so two concurrent calls cannot interleave
    // on the same file.
    std::lock_guard lock(compare_mutex());
    // current: URL -> the last entry with it, first-seen order kept for the file
    std::unordered_map<std::string_view, const Channel*> current;
    // Example: entries x "One", y, x "Two" give order x, y. After the fix-up loop below, x points
    // at "Two", the entry the comparison also uses.
    std::vector<std::pair<std::string_view, const Channel*>> order;
    current.reserve(list.size());
    order.reserve(list.size());
    for (const auto& ch : list) {
        // Entries without a URL are neither counted, compared nor written.
        if (ch.url().empty()) continue;
        auto [it, fresh] = current.try_emplace(ch.url(), &ch);
        if (fresh) {
            order.emplace_back(ch.url(), &ch);
        } else {
            it->second = &ch;
        }
    }
    for (auto& [url, ch] : order) ch = current[url];

    ListChange result;
    // total counts distinct non-empty URLs, not list entries.
    result.total = static_cast<std::int64_t>(current.size());
    Index baseline = read_baseline(baseline_file);
    // With no usable baseline (missing, unreadable, malformed or empty), only total is set. A
    // first run therefore reports nothing as new.
    if (!baseline.empty()) {
        for (const auto& [url, ch] : current) {
            // Index has no transparent lookup, so the view is copied into a std::string for each
            // search.
            auto it = baseline.find(std::string(url));
            if (it == baseline.end()) {
                ++result.added;
            } else if (it->second.name != ch->name() || it->second.group != ch->group()) {
                ++result.changed;
            }
        }
        for (const auto& [url, e] : baseline)
            if (!current.count(url)) ++result.removed;
    }
    // The file is rewritten even when no baseline existed, which gives the next call something to
    // compare against. A failure from the open, the write or the rename is only logged.
    try {
        write_baseline(baseline_file, order, now_epoch_s);
    } catch (const std::exception& e) {
        app_log::warning(std::string("Nao foi possivel gravar a referencia da lista: ") + e.what());
    }
    return result;
}

std::string change_text(const ListChange& c) {
    return "Total atual: " + std::to_string(c.total) + "\nNovos: " + std::to_string(c.added) +
           "\nRemovidos: " + std::to_string(c.removed) + "\nAlterados: " + std::to_string(c.changed);
}

}  // namespace zelvo::provider
