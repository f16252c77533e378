/*
 * Writes and reads a list's cache files, each holding one JSON object with a version key, a
 * "channels" array of records and a "group_counts" object. stream_cache writes that text by hand
 * in chunks of about 1 MB into a gzip sink (snapshots) or a plain file sink (parsed caches), and
 * calls commit only after the whole object is written. Reading drives the CacheSax event handler
 * through json_stream::parse. The handler builds each record with one reused ChannelBuilder into
 * an arena that the resulting ChannelList then keeps alive. Missing or invalid group counts are
 * rebuilt from the records. The save and load wrappers by list id catch every exception, log it,
 * and return false or nullopt.
 */
#include "core/channel_cache.h"

#include <cstdio>
#include <functional>
#include <system_error>

#include "core/app_log.h"
#include "core/gzip_io.h"
#include "core/json_stream.h"
#include "core/json_text.h"
#include "core/pytext.h"
#include "core/storage.h"
#include "platform/atomic_file.h"

namespace zelvo::channel_cache {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// This size sets both the write flush threshold and the read chunk.
constexpr std::size_t kFlushBytes = 1 << 20;

template <class Sink>
void stream_cache(Sink& sink, std::string_view version_key, int version, const std::vector<Channel>& channels,
                  const GroupCounts& counts) {
    std::string out;
    // The spare room lets the record that crosses the threshold land before the flush.
    out.reserve(kFlushBytes + 64 * 1024);
    out += "{\"";
    out += version_key;
    out += "\":" + std::to_string(version) + ",\"channels\":[";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i) out += ',';
        append_channel_json(out, channels[i]);
        // Flushing happens only after a whole record is appended; the final write carries the rest
        // and the closing brackets.
        if (out.size() >= kFlushBytes) {
            sink.write(out);
            out.clear();
        }
    }
    out += "],\"group_counts\":{";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i) out += ',';
        // Group keys go through append_json_string for quoting and escaping.
        append_json_string(out, counts[i].first);
        out += ':';
        out += std::to_string(counts[i].second);
    }
    out += "}}";
    sink.write(out);
}

// Builds channel records from the parser's events, one record at a time.
class CacheSax {
public:
    // Held in a shared_ptr so read_cache can hand it to make_channel_list.
    std::shared_ptr<ChannelArena> arena = std::make_shared<ChannelArena>();
    std::vector<Channel> channels;
    GroupCounts counts;
    // Each flag turns on when its key opens a container of the expected type and off when the same
    // key later holds anything else.
    bool counts_ok = false;
    bool channels_ok = false;
    // Any scalar under version_key is kept here; read_cache checks it afterwards.
    std::optional<ojson> version;
    std::string error;
    std::string_view version_key;

    bool null() { return scalar(ojson(nullptr)); }
    bool boolean(bool v) { return scalar(ojson(v)); }
    bool number_integer(std::int64_t v) { return scalar(ojson(v)); }
    bool number_unsigned(std::uint64_t v) { return scalar(ojson(v)); }
    bool number_float(double v, const std::string&) { return scalar(ojson(v)); }
    bool string(std::string& v) {
        // The common case, texts of a record, goes straight into the builder without a JSON value.
        switch (top()) {
            case Ctx::Record:
                if (rec_key_ == "name") builder_.name.assign(v);
                else if (rec_key_ == "group") builder_.group.assign(v);
                else if (rec_key_ == "logo") builder_.logo.assign(v);
                else if (rec_key_ == "url") builder_.url.assign(v);
                else break;
                return true;
            // set_attr rather than add_attr, so a repeated attribute key keeps its last value.
            case Ctx::Attrs: builder_.set_attr(inner_key_, v); return true;
            default: break;
        }
        return scalar(ojson(std::move(v)));
    }

    bool key(std::string& k) {
        switch (top()) {
            case Ctx::Top: top_key_.assign(k); break;
            case Ctx::Record: rec_key_.assign(k); break;
            case Ctx::Attrs:
            case Ctx::Counts:
            case Ctx::Extra: inner_key_.assign(k); break;
            default: break;
        }
        return true;
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

private:
    enum class Ctx { None, Top, Channels, Record, Attrs, Counts, Skip, Extra };

    Ctx top() const { return stack_.empty() ? Ctx::None : stack_.back(); }
    // Only the first error is kept; returning false stops the parser.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    // The new container's context follows from the enclosing context and the last key read at that
    // level.
    bool open(bool object) {
        switch (top()) {
            case Ctx::None:
                if (!object) return fail("o arquivo nao contem um objeto");
                stack_.push_back(Ctx::Top);
                return true;
            case Ctx::Top:
                if (top_key_ == "channels" && !object) {
                    // A second "channels" array discards the records of the first one.
                    channels.clear();
                    channels_ok = true;
                    stack_.push_back(Ctx::Channels);
                } else if (top_key_ == "group_counts" && object) {
                    counts.clear();
                    counts_ok = true;
                    stack_.push_back(Ctx::Counts);
                } else {
                    if (top_key_ == "channels") channels_ok = false;
                    if (top_key_ == "group_counts") counts_ok = false;
                    // skip_depth_ counts open containers, so close pops the Skip context only when
                    // its outermost container ends.
                    skip_depth_ = 1;
                    stack_.push_back(Ctx::Skip);
                }
                return true;
            case Ctx::Channels:
                if (!object) return fail("registro de canal invalido");
                builder_.reset();
                stack_.push_back(Ctx::Record);
                return true;
            case Ctx::Record:
                // Only an "attrs" object goes to the builder; any other container in a record,
                // including an array under "attrs", is collected as extra JSON.
                if (object && rec_key_ == "attrs") {
                    stack_.push_back(Ctx::Attrs);
                    return true;
                }
                extra_root_ = object ? ojson::object() : ojson::array();
                extra_stack_.assign(1, &extra_root_);
                stack_.push_back(Ctx::Extra);
                return true;
            // A nested container inside attrs fails the whole parse.
            case Ctx::Attrs: return fail("atributo de canal invalido");
            case Ctx::Counts:
                // A nested container among the counts marks them invalid, so read_cache rebuilds
                // them.
                counts_ok = false;
                skip_depth_ = 1;
                stack_.push_back(Ctx::Skip);
                return true;
            case Ctx::Skip: ++skip_depth_; return true;
            case Ctx::Extra: {
                ojson* child = add_extra(object ? ojson::object() : ojson::array());
                extra_stack_.push_back(child);
                return true;
            }
        }
        return true;
    }

    bool close() {
        switch (top()) {
            case Ctx::Skip:
                if (--skip_depth_ > 0) return true;
                break;
            // The record is packed into the arena when its object closes.
            case Ctx::Record: channels.push_back(builder_.build(arena.get())); break;
            case Ctx::Extra:
                extra_stack_.pop_back();
                if (!extra_stack_.empty()) return true;
                // At the outermost extra container, the finished tree goes to the builder under
                // the record key that opened it.
                builder_.set_extra(rec_key_, std::move(extra_root_));
                break;
            default: break;
        }
        stack_.pop_back();
        return true;
    }

    // Arrays append; objects store under inner_key_, which key() set. The returned pointer becomes
    // the parent of a nested container.
    ojson* add_extra(ojson value) {
        ojson* parent = extra_stack_.back();
        if (parent->is_array()) {
            parent->push_back(std::move(value));
            return &parent->back();
        }
        ojson& slot = (*parent)[inner_key_];
        slot = std::move(value);
        return &slot;
    }

    bool scalar(ojson v) {
        switch (top()) {
            case Ctx::None: return fail("o arquivo nao contem um objeto");
            case Ctx::Top:
                if (top_key_ == version_key) version = std::move(v);
                // A scalar under "channels" or "group_counts" invalidates that section.
                if (top_key_ == "channels") channels_ok = false;
                if (top_key_ == "group_counts") counts_ok = false;
                return true;
            case Ctx::Channels: return fail("registro de canal invalido");
            case Ctx::Record: record_field(std::move(v)); return true;
            case Ctx::Attrs: {
                // A null attribute becomes empty text; other scalars become text through
                // json_scalar_text.
                const std::string text = v.is_null() ? std::string() : pytext::json_scalar_text(v);
                builder_.set_attr(inner_key_, text);
                return true;
            }
            case Ctx::Counts:
                // A count that is not an integer marks the counts invalid.
                if (v.is_number_integer()) {
                    counts.emplace_back(inner_key_, v.get<std::int64_t>());
                } else {
                    counts_ok = false;
                }
                return true;
            case Ctx::Skip: return true;
            case Ctx::Extra: add_extra(std::move(v)); return true;
        }
        return true;
    }

    void record_field(ojson v) {
        // Null reads as empty text for the four texts; a scalar under "attrs" is dropped.
        const auto text = [&] { return v.is_null() ? std::string() : pytext::json_scalar_text(v); };
        if (rec_key_ == "name") builder_.name = text();
        else if (rec_key_ == "group") builder_.group = text();
        else if (rec_key_ == "logo") builder_.logo = text();
        else if (rec_key_ == "url") builder_.url = text();
        else if (rec_key_ != "attrs") builder_.set_extra(rec_key_, std::move(v));
    }

    std::vector<Ctx> stack_;
    std::string top_key_, rec_key_, inner_key_;
    int skip_depth_ = 0;
    ChannelBuilder builder_;
    ojson extra_root_;
    std::vector<ojson*> extra_stack_;
};

bool is_version(const std::optional<ojson>& v, int want) {
    if (!v || !v->is_number() || v->is_boolean()) return false;
    // Compared as double, so 3.0 matches version 3.
    return v->get<double>() == want;
}

// Checks run in order: parse errors, then a missing channel list, then the version. A negative
// need_version accepts any version.
CacheData read_cache(json_stream::Source next, std::string_view version_key, int need_version) {
    CacheSax sax;
    sax.version_key = version_key;
    std::string parse_error;
    bool ok = false;
    try {
        ok = json_stream::parse(std::move(next), sax, parse_error);
    } catch (const std::exception& e) {
        // The decompressor reports damaged or truncated data by throwing from inside the read.
        throw CacheError(std::string("cache ilegivel: ") + e.what());
    }
    if (!ok) throw CacheError("cache ilegivel: " + (sax.error.empty() ? parse_error : sax.error));
    if (!sax.channels_ok) throw CacheError("cache sem lista de canais");
    if (need_version >= 0 && !is_version(sax.version, need_version)) throw CacheError("versao de cache diferente");
    CacheData data;
    data.counts_rebuilt = !sax.counts_ok;
    // Rebuilt counts are flagged through counts_rebuilt.
    data.group_counts = sax.counts_ok ? std::move(sax.counts) : build_group_counts(sax.channels);
    // The arena moves into the list's deleter, so it outlives the records stored in it.
    data.channels = make_channel_list(std::move(sax.channels), std::move(sax.arena));
    return data;
}

class PlainSink {
public:
    // Offers the same write and commit calls as GzipFileWriter, so stream_cache serves both.
    explicit PlainSink(const fs::path& path) : file_(path, unique_temp_path(path)) {}
    void write(std::string_view data) { file_.write(data); }
    void commit() { file_.commit(); }

private:
    platform::AtomicFileWriter file_;
};

template <class Fn>
auto quietly(const char* what, Fn&& fn) noexcept -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        app_log::swallowed(what);
        return {};
    }
}

}  // namespace

void write_snapshot(const fs::path& path, const std::vector<Channel>& channels, const GroupCounts& group_counts) {
    // Missing parent directories are created first.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    GzipFileWriter sink(path, unique_temp_path(path), 1);
    stream_cache(sink, "snapshot_version", kSnapshotVersion, channels, group_counts);
    sink.commit();
}

void write_parsed_cache(const fs::path& path, const std::vector<Channel>& channels, const GroupCounts& group_counts) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    PlainSink sink(path);
    stream_cache(sink, "cache_version", kParsedCacheVersion, channels, group_counts);
    sink.commit();
}

CacheData read_snapshot(const fs::path& path) {
    std::unique_ptr<GzipFileReader> reader;
    try {
        reader = std::make_unique<GzipFileReader>(path);
    } catch (const std::exception& e) {
        throw CacheError(std::string("cache ilegivel: ") + e.what());
    }
    // -1 skips the version check for snapshots.
    return read_cache([&] { return reader->read(); }, "snapshot_version", -1);
}

CacheData read_parsed_cache(const fs::path& path) {
#ifdef _WIN32
    // Wide name: the user's folder may hold characters outside the ANSI code page.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
#else
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
#endif
    if (!file) throw CacheError("cache ausente: " + path.filename().string());
    // The buffer is reused, so each returned view is valid only until the next read.
    std::string chunk(kFlushBytes, '\0');
    return read_cache(
        [&]() -> std::string_view {
            const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
            // Zero bytes without an error means end of file; a read error throws, and read_cache
            // turns it into a CacheError.
            if (n == 0 && std::ferror(file.get())) throw std::runtime_error("erro de leitura");
            return std::string_view(chunk.data(), n);
        },
        "cache_version", kParsedCacheVersion);
}

bool save_playlist_snapshot(std::string_view id, const std::vector<Channel>& channels,
                            const GroupCounts& group_counts) noexcept {
    return quietly("gravar snapshot da lista", [&] {
        write_snapshot(storage::playlist_snapshot_path(id), channels, group_counts);
        std::error_code ec;
        // The legacy file is removed only after the new snapshot was written.
        fs::remove(storage::legacy_playlist_snapshot_path(id), ec);  // missing is fine
        return true;
    });
}

std::optional<CacheData> load_playlist_snapshot(std::string_view id) noexcept {
    return quietly("ler snapshot da lista", [&]() -> std::optional<CacheData> {
        const fs::path path = storage::playlist_snapshot_path(id);
        // A missing file gives nullopt without logging; an unreadable one is logged, then also
        // gives nullopt.
        if (!fs::exists(path)) return std::nullopt;
        return read_snapshot(path);
    });
}

bool save_parsed_playlist(std::string_view id, const std::vector<Channel>& channels,
                          const GroupCounts& group_counts) noexcept {
    return quietly("gravar cache da lista", [&] {
        write_parsed_cache(storage::playlist_parsed_cache_path(id), channels, group_counts);
        return true;
    });
}

std::optional<CacheData> load_parsed_playlist(std::string_view id) noexcept {
    return quietly("ler cache da lista", [&]() -> std::optional<CacheData> {
        const fs::path path = storage::playlist_parsed_cache_path(id);
        if (!fs::exists(path)) return std::nullopt;
        return read_parsed_cache(path);
    });
}

}  // namespace zelvo::channel_cache
