/*
 * Writes an EpgIndex as gzip-compressed JSON and reads it back without a JSON tree. write_epg_json
 * appends programs, aliases and loaded_at to a buffer that goes to a sink about every megabyte.
 * write_epg_cache points that sink at a GzipFileWriter and commits only after the whole document
 * has been written. read_epg_cache feeds decompressed bytes through JsonPullSource into
 * read_json_events, whose callbacks drive CacheSax. CacheSax uses a context stack that adds
 * programmes and aliases to the index as their containers close, and it throws on any value in an
 * unexpected place. load_epg_cache_at_start wraps the read for start-up and falls back to an empty
 * index.
 */
#include "core/epg/epg_cache.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/app_log.h"
#include "core/epg/epg_json_reader.h"
#include "core/gzip_io.h"
#include "core/json_text.h"

namespace zelvo::epg {

namespace {

// Index texts are valid UTF-8 (they come from the XML parser or this reader), so only quotes,
// backslashes and control characters need escaping; runs without them are copied whole.
void append_text(std::string& out, std::string_view text) {
    // The first quote, backslash or control byte sends the whole text to append_json_string.
    // Otherwise the text is copied raw between quotes, so `News 24` is copied as is while `A "B"`
    // is fully escaped.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c < 0x20) {
            append_json_string(out, text);
            return;
        }
    }
    out += '"';
    out.append(text);
    out += '"';
}

}  // namespace

void write_epg_json(const EpgIndex& index, const std::function<void(std::string_view)>& out) {
    std::string buf;
    // The buffer is reserved at 1 MiB and handed over whenever it reaches that size, so the sink
    // gets pieces of roughly 1 MiB. The final call sends whatever remains; an empty index still
    // yields a complete object with empty programs and aliases.
    buf.reserve(1 << 20);
    auto flush_if_big = [&] {
        if (buf.size() >= (1u << 20)) {
            out(buf);
            buf.clear();
        }
    };
    buf += "{\"programs\":{";
    bool first_channel = true;
    for (const auto& [id, list] : index.programs()) {
        if (!first_channel) buf += ',';
        first_channel = false;
        append_text(buf, id);
        buf += ":[";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const EpgProgram& p = list[i];
            buf += i == 0 ? "{\"start\":" : ",{\"start\":";
            append_json_double(buf, p.start);
            buf += ",\"stop\":";
            append_json_double(buf, p.stop);
            buf += ",\"title\":";
            append_text(buf, p.title);
            buf += ",\"desc\":";
            append_text(buf, p.desc);
            buf += '}';
            // The flush check runs after each programme, so one channel with many programmes
            // cannot grow the buffer without bound; alias lists are checked once per channel.
            flush_if_big();
        }
        buf += ']';
    }
    buf += "},\"aliases\":{";
    bool first_alias = true;
    for (const auto& [id, names] : index.aliases()) {
        if (!first_alias) buf += ',';
        first_alias = false;
        append_text(buf, id);
        buf += ":[";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) buf += ',';
            append_text(buf, names[i]);
        }
        buf += ']';
        flush_if_big();
    }
    buf += "},\"loaded_at\":";
    append_json_double(buf, index.loaded_at);
    buf += '}';
    out(buf);
}

void write_epg_cache(const std::filesystem::path& path, const EpgIndex& index) {
    // Compression level 1. commit runs only after the last piece, so an exception from the writer
    // leaves it uncalled.
    GzipFileWriter gz(path, unique_temp_path(path), 1);
    write_epg_json(index, [&](std::string_view piece) { gz.write(piece); });
    gz.commit();
}

namespace {

// A gzip file as a stream of decompressed bytes.
// Rebuilds the index from the JSON events of the cache.
class CacheSax {
public:
    explicit CacheSax(EpgIndex& index) : index_(index) {}
    // Nulls and booleans pass through scalar_number with is_number false. They are tolerated under
    // unknown keys but rejected where a number is required.
    void null() { scalar_number(0, false); }
    void boolean(bool) { scalar_number(0, false); }
    void number(double v) { scalar_number(v, true); }
    void string(std::string& s);
    void start_object();
    void end_object();
    void start_array();
    void end_array();
    // Swapped rather than copied; key_ always holds the most recent key.
    void key(std::string& k) { key_.swap(k); }

private:
    // Top means nothing has been opened yet. Skip covers any unknown member's subtree; containers
    // nested inside it push more Skip entries, so each end event pops its own entry.
    enum class Ctx { Top, Root, Programs, ProgramList, Program, Aliases, AliasList, Skip };
    [[noreturn]] void bad() { throw std::runtime_error("cache do EPG com estrutura inesperada"); }
    void scalar_number(double v, bool is_number);
    Ctx top() const { return stack_.empty() ? Ctx::Top : stack_.back(); }
    // A programme's text fields are strings; a container there means a damaged cache.
    void skip_program_member() {
        // Unknown programme members that are containers are skipped whole.
        if (key_ == "start" || key_ == "stop" || key_ == "title" || key_ == "desc") bad();
        stack_.push_back(Ctx::Skip);
    }

    EpgIndex& index_;
    std::vector<Ctx> stack_;
    std::string key_;
    EpgIndex::ProgramList* list_ = nullptr;
    EpgProgram program_;
    std::vector<std::string> names_;
    std::string alias_id_;
};

// At the root only loaded_at must be numeric, and other unknown root keys are ignored. In a
// programme, start and stop must be numbers, and a scalar title or desc that is not a string
// fails. Any scalar elsewhere fails, including a number inside an alias list.
void CacheSax::scalar_number(double v, bool is_number) {
    switch (top()) {
        case Ctx::Skip: return;
        case Ctx::Root:
            if (key_ == "loaded_at") {
                if (!is_number) bad();
                index_.loaded_at = v;
            } else if (key_ == "programs" || key_ == "aliases") {
                bad();
            }
            return;
        case Ctx::Program:
            if (key_ == "start" || key_ == "stop") {
                if (!is_number) bad();
                (key_ == "start" ? program_.start : program_.stop) = v;
            } else if (key_ == "title" || key_ == "desc") {
                bad();
            }
            return;
        default: bad();
    }
}

void CacheSax::string(std::string& s) {
    switch (top()) {
        case Ctx::Skip: return;
        case Ctx::Root:
            if (key_ == "programs" || key_ == "aliases" || key_ == "loaded_at") bad();
            return;
        case Ctx::Program:
            // Programme texts are kept through index_.store_text; alias names are collected until
            // their array closes.
            if (key_ == "title") program_.title = index_.store_text(s);
            else if (key_ == "desc") program_.desc = index_.store_text(s);
            else if (key_ == "start" || key_ == "stop") bad();
            return;
        case Ctx::AliasList: names_.push_back(std::move(s)); return;
        default: bad();
    }
}

void CacheSax::start_object() {
    switch (top()) {
        // The first object becomes the root. An object directly inside programs or aliases hits
        // the default case and fails, because those members must be arrays.
        case Ctx::Top: stack_.push_back(Ctx::Root); return;
        case Ctx::Root:
            if (key_ == "programs") stack_.push_back(Ctx::Programs);
            else if (key_ == "aliases") stack_.push_back(Ctx::Aliases);
            else if (key_ == "loaded_at") bad();
            else stack_.push_back(Ctx::Skip);
            return;
        case Ctx::ProgramList:
            // Resetting the programme keeps a missing start or stop from inheriting the previous
            // programme's value.
            program_ = EpgProgram{};
            stack_.push_back(Ctx::Program);
            return;
        case Ctx::Program: skip_program_member(); return;
        case Ctx::Skip: stack_.push_back(Ctx::Skip); return;
        default: bad();
    }
}

void CacheSax::end_object() {
    const Ctx ctx = top();
    stack_.pop_back();
    // A closed programme is copied into the list that the enclosing array opened.
    if (ctx == Ctx::Program) list_->push_back(program_);
    return;
}

void CacheSax::start_array() {
    switch (top()) {
        case Ctx::Programs:
            // Here key_ is the channel id, and programs_for gives the list that the programmes of
            // this array are appended to.
            list_ = &index_.programs_for(key_);
            stack_.push_back(Ctx::ProgramList);
            return;
        case Ctx::Aliases:
            // The id is copied at the start of the array, and the names collected so far are
            // cleared.
            alias_id_ = key_;
            names_.clear();
            stack_.push_back(Ctx::AliasList);
            return;
        case Ctx::Root:
            if (key_ == "programs" || key_ == "aliases" || key_ == "loaded_at") bad();
            stack_.push_back(Ctx::Skip);
            return;
        case Ctx::Program: skip_program_member(); return;
        case Ctx::Skip: stack_.push_back(Ctx::Skip); return;
        default: bad();
    }
}

void CacheSax::end_array() {
    const Ctx ctx = top();
    stack_.pop_back();
    // The collected names are moved into the index when the alias array closes.
    if (ctx == Ctx::AliasList) index_.set_aliases(alias_id_, std::move(names_));
    if (ctx == Ctx::ProgramList) list_ = nullptr;
    return;
}

}  // namespace

std::unique_ptr<EpgIndex> read_epg_cache(const std::filesystem::path& path) {
    // A missing file is reported as a filesystem_error with no_such_file_or_directory, which the
    // error report names FileNotFoundError.
    if (!std::filesystem::exists(path))
        throw std::filesystem::filesystem_error(
            "cache do EPG", path, std::make_error_code(std::errc::no_such_file_or_directory));
    auto index = std::make_unique<EpgIndex>();
    GzipFileReader reader(path);
    JsonPullSource in([&] { return reader.read(); });
    CacheSax sax(*index);
    read_json_events(in, sax);
    // finish runs only after the whole document has parsed; if parsing throws, the partly filled
    // index is destroyed with its unique_ptr.
    index->finish(false);
    return index;
}

std::shared_ptr<const EpgIndex> load_epg_cache_at_start(const std::filesystem::path& suite_dir) {
    std::error_code ec;
    // The error_code form ignores a file that is absent or cannot be removed.
    std::filesystem::remove(suite_dir / EPG_LEGACY_CACHE_FILE, ec);
    const auto path = suite_dir / EPG_CACHE_FILE;
    try {
        if (std::filesystem::exists(path)) return read_epg_cache(path);
    } catch (const std::exception&) {
        // Read or parse failures are logged and replaced by the empty index below.
        swallowed("_load_epg_cache");
    }
    return std::make_shared<const EpgIndex>();
}

}  // namespace zelvo::epg
