#include "core/epg/epg_cache.h"

#include <istream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <vector>

#include "core/app_log.h"
#include "core/gzip_io.h"
#include "core/json_text.h"

namespace zelvo::epg {

void write_epg_json(const EpgIndex& index, const std::function<void(std::string_view)>& out) {
    std::string buf;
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
        append_json_string(buf, id);
        buf += ":[";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const EpgProgram& p = list[i];
            buf += i == 0 ? "{\"start\":" : ",{\"start\":";
            append_json_double(buf, p.start);
            buf += ",\"stop\":";
            append_json_double(buf, p.stop);
            buf += ",\"title\":";
            append_json_string(buf, p.title);
            buf += ",\"desc\":";
            append_json_string(buf, p.desc);
            buf += '}';
            flush_if_big();
        }
        buf += ']';
    }
    buf += "},\"aliases\":{";
    bool first_alias = true;
    for (const auto& [id, names] : index.aliases()) {
        if (!first_alias) buf += ',';
        first_alias = false;
        append_json_string(buf, id);
        buf += ":[";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) buf += ',';
            append_json_string(buf, names[i]);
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
    GzipFileWriter gz(path, unique_temp_path(path), 1);
    write_epg_json(index, [&](std::string_view piece) { gz.write(piece); });
    gz.commit();
}

namespace {

// A gzip file as a stream of decompressed bytes.
class GzipReadBuf : public std::streambuf {
public:
    explicit GzipReadBuf(const std::filesystem::path& path) : reader_(path) {}

protected:
    int_type underflow() override {
        if (gptr() == egptr()) {
            const std::string_view piece = reader_.read();
            if (piece.empty()) return traits_type::eof();
            char* data = const_cast<char*>(piece.data());
            setg(data, data, data + piece.size());
        }
        return traits_type::to_int_type(*gptr());
    }

private:
    GzipFileReader reader_;
};

// Rebuilds the index from the JSON events of the cache.
class CacheSax {
public:
    explicit CacheSax(EpgIndex& index) : index_(index) {}
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return scalar_number(0, false); }
    bool boolean(bool) { return scalar_number(0, false); }
    bool number_integer(number_integer_t v) { return scalar_number(static_cast<double>(v), true); }
    bool number_unsigned(number_unsigned_t v) { return scalar_number(static_cast<double>(v), true); }
    bool number_float(number_float_t v, const string_t&) { return scalar_number(v, true); }
    bool binary(binary_t&) { return scalar_number(0, false); }
    bool string(string_t& s);
    bool start_object(std::size_t);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw std::runtime_error(std::string("cache do EPG invalido: ") + e.what());
    }

private:
    enum class Ctx { Top, Root, Programs, ProgramList, Program, Aliases, AliasList, Skip };
    bool bad() { throw std::runtime_error("cache do EPG com estrutura inesperada"); }
    bool scalar_number(double v, bool is_number);
    Ctx top() const { return stack_.empty() ? Ctx::Top : stack_.back(); }

    EpgIndex& index_;
    std::vector<Ctx> stack_;
    std::string key_;
    EpgIndex::ProgramList* list_ = nullptr;
    EpgProgram program_;
    std::vector<std::string> names_;
    std::string alias_id_;
};

bool CacheSax::scalar_number(double v, bool is_number) {
    switch (top()) {
        case Ctx::Skip: return true;
        case Ctx::Root:
            if (key_ == "loaded_at") {
                if (!is_number) return bad();
                index_.loaded_at = v;
            } else if (key_ == "programs" || key_ == "aliases") {
                return bad();
            }
            return true;
        case Ctx::Program:
            if (key_ == "start" || key_ == "stop") {
                if (!is_number) return bad();
                (key_ == "start" ? program_.start : program_.stop) = v;
            } else if (key_ == "title" || key_ == "desc") {
                return bad();
            }
            return true;
        default: return bad();
    }
}

bool CacheSax::string(string_t& s) {
    switch (top()) {
        case Ctx::Skip: return true;
        case Ctx::Root:
            if (key_ == "programs" || key_ == "aliases" || key_ == "loaded_at") return bad();
            return true;
        case Ctx::Program:
            if (key_ == "title") program_.title = index_.store_text(s);
            else if (key_ == "desc") program_.desc = index_.store_text(s);
            else if (key_ == "start" || key_ == "stop") return bad();
            return true;
        case Ctx::AliasList: names_.push_back(std::move(s)); return true;
        default: return bad();
    }
}

bool CacheSax::start_object(std::size_t) {
    switch (top()) {
        case Ctx::Top: stack_.push_back(Ctx::Root); return true;
        case Ctx::Root:
            if (key_ == "programs") stack_.push_back(Ctx::Programs);
            else if (key_ == "aliases") stack_.push_back(Ctx::Aliases);
            else if (key_ == "loaded_at") return bad();
            else stack_.push_back(Ctx::Skip);
            return true;
        case Ctx::ProgramList:
            program_ = EpgProgram{};
            stack_.push_back(Ctx::Program);
            return true;
        case Ctx::Program:
            if (key_ == "start" || key_ == "stop" || key_ == "title" || key_ == "desc") return bad();
            stack_.push_back(Ctx::Skip);
            return true;
        case Ctx::Skip: stack_.push_back(Ctx::Skip); return true;
        default: return bad();
    }
}

bool CacheSax::end_object() {
    const Ctx ctx = top();
    stack_.pop_back();
    if (ctx == Ctx::Program) list_->push_back(program_);
    return true;
}

bool CacheSax::start_array(std::size_t) {
    switch (top()) {
        case Ctx::Programs:
            list_ = &index_.programs_for(key_);
            stack_.push_back(Ctx::ProgramList);
            return true;
        case Ctx::Aliases:
            alias_id_ = key_;
            names_.clear();
            stack_.push_back(Ctx::AliasList);
            return true;
        case Ctx::Root:
            if (key_ == "programs" || key_ == "aliases" || key_ == "loaded_at") return bad();
            stack_.push_back(Ctx::Skip);
            return true;
        case Ctx::Program:
            if (key_ == "start" || key_ == "stop" || key_ == "title" || key_ == "desc") return bad();
            stack_.push_back(Ctx::Skip);
            return true;
        case Ctx::Skip: stack_.push_back(Ctx::Skip); return true;
        default: return bad();
    }
}

bool CacheSax::end_array() {
    const Ctx ctx = top();
    stack_.pop_back();
    if (ctx == Ctx::AliasList) index_.set_aliases(alias_id_, std::move(names_));
    if (ctx == Ctx::ProgramList) list_ = nullptr;
    return true;
}

}  // namespace

std::unique_ptr<EpgIndex> read_epg_cache(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path))
        throw std::filesystem::filesystem_error(
            "cache do EPG", path, std::make_error_code(std::errc::no_such_file_or_directory));
    auto index = std::make_unique<EpgIndex>();
    GzipReadBuf buf(path);
    std::istream in(&buf);
    CacheSax sax(*index);
    nlohmann::json::sax_parse(in, &sax);
    index->finish(false);
    return index;
}

std::shared_ptr<const EpgIndex> load_epg_cache_at_start(const std::filesystem::path& suite_dir) {
    std::error_code ec;
    std::filesystem::remove(suite_dir / EPG_LEGACY_CACHE_FILE, ec);
    const auto path = suite_dir / EPG_CACHE_FILE;
    try {
        if (std::filesystem::exists(path)) return read_epg_cache(path);
    } catch (const std::exception&) {
        swallowed("_load_epg_cache");
    }
    return std::make_shared<const EpgIndex>();
}

}  // namespace zelvo::epg
