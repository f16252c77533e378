/*
 * Builds and restores zip archives of the data files named in BACKUP_FILES. create_backup flushes
 * the live stores and zips the listed files that exist, plus an info entry and, optionally, the
 * secrets in plain form. It writes to a temporary file and renames that over the target.
 * restore_backup first checks every entry name and the info entry's app name. It then streams each
 * listed entry through one EntryReader into the staging folder, checking caps, CRC and JSON shape,
 * and protects the secrets again there. Only then does it seal the targets and call commit, which
 * journals the renames and rolls them back on failure; complete_pending_restore replays a leftover
 * journal at start.
 */
#include "core/backup/backup.h"

#include <zip.h>
#include <zlib.h>

#include <QDateTime>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <system_error>

#include "core/app_log.h"
#include "core/json_file_store.h"
#include "core/json_text.h"
#include "core/security.h"
#include "core/storage.h"
#include "core/version.h"

namespace zelvo::backup {

namespace fs = std::filesystem;

namespace {

// Subfolders of STAGING_DIR: one holds the staged copies of restored files, the other the links or
// copies of the files they replace, which roll_back renames back.
constexpr const char* kStagedFiles = "files";
constexpr const char* kPreviousFiles = "previous";

// Who reads these files reads an array; every other listed file is an object.
bool expects_array(std::string_view rel) {
    // Names must match BACKUP_FILES entries exactly; a listed array file left out here would be
    // refused on restore as not being an object.
    return rel == "favorites.json" || rel == "pip_favorites.json" || rel == "playlists.json" ||
           rel == "r33_schedule.json";
}

bool is_listed(std::string_view name) {
    // Exact comparison against BACKUP_FILES, used both to pick archive entries and to filter
    // journal names, so only listed names are ever staged or renamed.
    return std::any_of(BACKUP_FILES.begin(), BACKUP_FILES.end(), [&](const char* f) { return name == f; });
}

// An entry name as it may be logged or shown: printable ASCII kept, every other byte as \xNN.
std::string escape_name(std::string_view name) {
    std::string out;
    // Only the first 200 bytes are looked at, so a huge name cannot flood the log. For example, a
    // newline byte becomes \x0A and a two-byte UTF-8 letter becomes two \xNN groups.
    for (unsigned char c : name.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (name.size() > 200) out += "...";
    return out;
}

// Names no backup of ours holds and that could point outside the data folder.
bool is_unsafe_name(std::string_view name) {
    // An empty name is not refused here; it matches no wanted name and is only logged as ignored.
    if (name.empty()) return false;
    // A backslash is refused anywhere in the name because it is a path separator on Windows; a
    // drive prefix such as C: is refused just below.
    if (name.front() == '/' || name.find('\\') != std::string_view::npos) return true;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
    std::size_t start = 0;
    // Walks every '/'-separated segment, including an empty last one: when start equals the size,
    // find returns npos, end becomes the size, and start then passes it. "a/../b" is refused,
    // while "a..b" passes because only a whole segment equal to ".." counts.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// damaged and foreign raise BackupError with the user-facing text; callers pass names from the
// archive through escape_name first.
[[noreturn]] void damaged(std::string_view file, std::string_view error) {
    throw BackupError("O backup está danificado (" + std::string(file) + "): " + std::string(error) + ".");
}

[[noreturn]] void foreign() { throw BackupError("Este arquivo não é um backup do ZELVO Stream Player."); }

// Maps libzip error codes to user-facing reasons; any code not listed keeps its number in the
// text.
std::string zip_reason(int code) {
    switch (code) {
        case ZIP_ER_NOZIP: return "não é um arquivo ZIP";
        case ZIP_ER_INCONS: return "estrutura do ZIP inconsistente";
        case ZIP_ER_EXISTS: return "entrada repetida no arquivo";
        case ZIP_ER_CRC: return "CRC incorreto";
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_ENCRNOTSUPP: return "entrada criptografada";
        case ZIP_ER_COMPNOTSUPP: return "método de compressão não suportado";
        case ZIP_ER_ZLIB:
        case ZIP_ER_EOF: return "dados comprimidos corrompidos";
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK: return "não foi possível ler o arquivo";
        case ZIP_ER_MEMORY: return "memória insuficiente";
        default: return "erro de ZIP " + std::to_string(code);
    }
}

// The reason of a filesystem failure without its paths.
std::string fs_reason(const std::exception& e) {
    // For system_error, and for filesystem_error which derives from it, only the code's message is
    // kept, so the paths that what() may add never reach a BackupError.
    if (auto* se = dynamic_cast<const std::system_error*>(&e)) return se->code().message();
    return e.what();
}

// Discards an open archive on scope exit without writing it. Code that closes or discards the
// archive itself sets z to null first, so it is not freed twice.
struct ZipCloser {
    zip_t* z;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

// ---- JSON validation without building the document ----

class ShapeCheck final : public nlohmann::json_sax<json> {
public:
    // top is set once, by the first event seen at depth 0, and never changes after that. For
    // "[1,{}]", start_array sets 'a' and the inner events at depth 1 and 2 leave it alone.
    char top = 0;  // 'o' object, 'a' array, 'v' any other value
    std::size_t error_at = 0;
    bool failed = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open('o'); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open('a'); }
    bool end_array() override { return close(); }
    // Returning false stops the parse at the first error. error_at keeps the byte offset for the
    // message.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        failed = true;
        error_at = position;
        return false;
    }

private:
    // Every handler returns true so the parse continues; only the depth counter decides whether an
    // event is the top-level one.
    bool value() {
        if (depth_ == 0 && !top) top = 'v';
        return true;
    }
    bool open(char kind) {
        if (depth_ == 0 && !top) top = kind;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

// The staged file parses as JSON whose top level is an array or an object as its owner reads it.
void check_json_file(const fs::path& file, std::string_view rel, bool array) {
    // A C stream: the parser reads it a byte at a time, which istream makes several times slower.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.string().c_str(), "rb"), &std::fclose);
    // A staged file that cannot be reopened is reported as damage of that entry.
    if (!in) damaged(rel, "não foi possível ler a cópia temporária");
    ShapeCheck check;
    // sax_parse returns false when parse_error stops it; failed is checked as well so that the
    // recorded position is the one shown.
    const bool ok = json::sax_parse(in.get(), &check);
    if (!ok || check.failed)
        damaged(rel, "JSON inválido (posição " + std::to_string(check.error_at) + ")");
    // A valid document whose top level is a scalar leaves top as 'v' and is refused just like the
    // wrong container.
    const char want = array ? 'a' : 'o';
    if (check.top != want) damaged(rel, array ? "o conteúdo não é uma lista JSON" : "o conteúdo não é um objeto JSON");
}

// A non-throwing parse: bad input yields a discarded value, which is turned into damaged. Callers
// pass only bytes already capped by read_small.
json parse_small(const std::string& bytes, std::string_view rel) {
    json doc = json::parse(bytes, nullptr, false);
    if (doc.is_discarded()) damaged(rel, "JSON inválido");
    return doc;
}

// ---- reading entries against caps ----

class EntryReader {
public:
    // One reader is used for a whole archive, so total_ bounds the sum of all entries read, not
    // each entry alone.
    explicit EntryReader(zip_t* z) : z_(z) {}

    // Streams the entry into sink, checking the size its header claims, the caps and the CRC.
    template <class Sink>
    void read(zip_uint64_t index, std::string_view name, std::uint64_t cap, Sink&& sink) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Stat failures are reported with libzip's error for the archive, mapped by zip_reason.
        if (zip_stat_index(z_, index, 0, &st) != 0) damaged(name, zip_reason(zip_error_code_zip(zip_get_error(z_))));
        // Encrypted entries are refused before any data is opened.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            damaged(name, "entrada criptografada");
        // Size and CRC must be known, because both are compared with the streamed data below.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC)) damaged(name, "cabeçalho incompleto");
        // Both caps are checked against the header's size before any byte is read. For example,
        // after 400 MiB has been read, a 200 MiB entry gives 600 MiB, over the 512 MiB total, and
        // is refused even though it is under the 256 MiB per-entry cap.
        if (st.size > cap || total_ + st.size > MAX_TOTAL_BYTES) damaged(name, "maior que o limite permitido");
        zip_file_t* f = zip_fopen_index(z_, index, 0);
        if (!f) damaged(name, zip_reason(zip_error_code_zip(zip_get_error(z_))));
        // Closes the entry on every exit, including the throws from damaged inside the loop.
        struct Closer {
            zip_file_t* f;
            ~Closer() { zip_fclose(f); }
        } closer{f};
        std::vector<char> buf(64 * 1024);
        std::uint64_t got = 0;
        // The CRC is computed with zlib over the decompressed bytes, independent of libzip's own
        // checks.
        uLong crc = crc32(0L, Z_NULL, 0);
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
            if (n < 0) damaged(name, zip_reason(zip_error_code_zip(zip_file_get_error(f))));
            if (n == 0) break;
            got += static_cast<std::uint64_t>(n);
            // A header that lies about the size is caught as soon as the data runs past it.
            if (got > st.size) damaged(name, "tamanho diferente do informado no cabeçalho");
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
            // The size check comes before the sink, so a sink never receives more than st.size
            // bytes, which is at most cap.
            sink(buf.data(), static_cast<std::size_t>(n));
        }
        // Catches data that ends short of the claimed size, once zip_fread reports end of data.
        if (got != st.size) damaged(name, "tamanho diferente do informado no cabeçalho");
        if (crc != st.crc) damaged(name, "CRC incorreto");
        // The running total grows only after an entry passes every check; a failing entry throws
        // before this line.
        total_ += got;
    }

    // Holds the whole entry in memory, which is why it uses the small cap; it is used for the info
    // and secrets entries.
    std::string read_small(zip_uint64_t index, std::string_view name) {
        std::string out;
        read(index, name, MAX_SMALL_ENTRY_BYTES, [&](const char* p, std::size_t n) { out.append(p, n); });
        return out;
    }

private:
    zip_t* z_;
    std::uint64_t total_ = 0;
};

// ---- commit under a journal ----

fs::path staged_path(const fs::path& data_dir, const std::string& rel) {
    // Mirrors rel under the staged-files subfolder, so complete_suite/sync.json is staged at
    // STAGING_DIR/files/complete_suite/sync.json; previous_path does the same under the previous
    // subfolder.
    return data_dir / STAGING_DIR / kStagedFiles / fs::path(rel);
}
fs::path previous_path(const fs::path& data_dir, const std::string& rel) {
    return data_dir / STAGING_DIR / kPreviousFiles / fs::path(rel);
}

std::vector<fs::path> listed_targets(const fs::path& data_dir) {
    std::vector<fs::path> out;
    // Every listed file is returned, not only the ones being restored, so seal_paths covers all of
    // them.
    for (const char* rel : BACKUP_FILES) out.push_back(data_dir / fs::path(rel));
    return out;
}

// Errors are ignored. The journal is removed first, so a stop between the two steps leaves only
// staging, which complete_pending_restore clears without acting on it.
void clear_staging(const fs::path& data_dir) noexcept {
    std::error_code ec;
    fs::remove(data_dir / JOURNAL_FILE, ec);
    fs::remove_all(data_dir / STAGING_DIR, ec);
}

// Puts back what the replaced files held: their previous versions, or nothing where none existed.
void roll_back(const fs::path& data_dir, const std::vector<std::string>& replaced,
               const std::map<std::string, bool>& had_previous) noexcept {
    // Undoes the files in reverse order of replacement. A target that had a previous version gets
    // it back by rename; one that had none is removed, so no restored file is left in its place.
    // Failures are logged and the loop continues.
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
        const fs::path target = data_dir / fs::path(*it);
        std::error_code ec;
        const auto found = had_previous.find(*it);
        if (found != had_previous.end() && found->second)
            fs::rename(previous_path(data_dir, *it), target, ec);
        else
            fs::remove(target, ec);
        if (ec) app_log::error("Restauração: não foi possível devolver " + *it + ": " + ec.message());
    }
}

// Uses the throwing rename, so failures reach commit as std::system_error.
void default_rename(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

// Replaces each target by its staged file; a filesystem failure rolls back and throws. Any other
// exception leaves the journal for the next start to finish.
void commit(const fs::path& data_dir, const std::vector<std::string>& rels, const RenameStep& rename) {
    // First pass, before any target changes: keep the current version of each target so it can be
    // put back.
    std::map<std::string, bool> had_previous;
    for (const auto& rel : rels) {
        const fs::path target = data_dir / fs::path(rel);
        std::error_code ec;
        bool kept = false;
        // Only regular files are kept. A missing target is recorded as false, so a roll back
        // removes the restored file instead.
        if (fs::is_regular_file(target, ec)) {
            const fs::path prev = previous_path(data_dir, rel);
            fs::create_directories(prev.parent_path());
            // A hard link keeps the target in place at no copy cost; a copy is made when the link
            // cannot be made.
            fs::create_hard_link(target, prev, ec);
            if (ec) {
                ec.clear();
                fs::copy_file(target, prev, fs::copy_options::overwrite_existing, ec);
            }
            // This throw happens before the journal exists and before any target has been touched.
            if (ec) throw BackupError("Não foi possível guardar a versão atual de " + rel + ": " + ec.message());
            kept = true;
        }
        had_previous[rel] = kept;
    }
    // The journal is saved before the first rename, so a crash from here on leaves it for
    // complete_pending_restore to finish.
    json journal = json::object();
    journal["files"] = rels;
    storage::save_json(data_dir / JOURNAL_FILE, journal);

    std::vector<std::string> replaced;
    for (const auto& rel : rels) {
        const fs::path target = data_dir / fs::path(rel);
        try {
            fs::create_directories(target.parent_path());
            // replaced grows only after the step succeeds, so roll_back undoes exactly the files
            // already swapped. Only std::system_error is caught here.
            rename(staged_path(data_dir, rel), target);
        } catch (const std::system_error& e) {
            const std::string reason = e.code().message();
            // The roll back must come before clear_staging, because the previous versions live
            // inside staging.
            roll_back(data_dir, replaced, had_previous);
            clear_staging(data_dir);
            app_log::error("Restauração desfeita: falha ao substituir " + rel + ": " + reason);
            throw BackupError("Não foi possível substituir " + rel + ": " + reason +
                              ". Os arquivos anteriores foram mantidos.");
        }
        replaced.push_back(rel);
    }
    // On success, clearing removes the journal together with the kept previous versions.
    clear_staging(data_dir);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

fs::path create_backup(const fs::path& target, bool include_secrets, const fs::path& data_dir) {
    // Flushing first makes the files on disk match the live stores before they are zipped.
    if (!JsonFileStore::flush_all()) throw BackupError("alterações pendentes não puderam ser salvas");

    std::vector<std::string> stored;
    for (const char* rel : BACKUP_FILES) {
        const fs::path file = data_dir / fs::path(rel);
        std::error_code ec;
        const auto st = fs::status(file, ec);
        // Missing files are skipped and left out of info's file list; a path that exists but is
        // not a regular file aborts the backup.
        if (!fs::exists(st)) continue;
        if (!fs::is_regular_file(st)) throw BackupError(std::string(rel) + " não é um arquivo");
        // Opened only to fail early with a clear message; zip_source_file reads the file later,
        // during zip_close.
        std::ifstream probe(file, std::ios::binary);
        if (!probe) throw BackupError("não foi possível ler " + std::string(rel));
        stored.emplace_back(rel);
    }

    std::string secrets_text;
    if (include_secrets) {
        // The stored password and token are unprotected so the archive holds plain values; a
        // missing document, key or non-string value yields an empty string.
        const json provider = storage::load_json(data_dir / "complete_suite/provider.json", json::object());
        const json sync = storage::load_json(data_dir / "complete_suite/sync.json", json::object());
        auto secret_of = [](const json& doc, const char* key) {
            if (!doc.is_object()) return std::string();
            const auto it = doc.find(key);
            return it != doc.end() && it->is_string() ? security::unprotect(it->get<std::string>()) : std::string();
        };
        json secrets = json::object();
        secrets["provider_password"] = secret_of(provider, "password");
        secrets["sync_token"] = secret_of(sync, "token");
        // secrets_text and info_text back zip_source_buffer without a copy, so they must stay
        // alive until zip_close reads them.
        secrets_text = dump_json(secrets, 2);
    }
    json info = json::object();
    info["app"] = APP_NAME;
    info["version"] = BACKUP_VERSION;
    info["created"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    info["files"] = stored;
    info["secrets"] = include_secrets;
    const std::string info_text = dump_json(info, 2);

    std::random_device rd;
    // A random suffix in the target's own folder keeps the final rename within one filesystem;
    // ZIP_EXCL refuses to reuse an existing file of that name.
    const fs::path tmp = target.parent_path() /
                         (target.filename().string() + ".part-" + std::to_string(rd() % 1000000000u));
    int err = 0;
    zip_t* z = zip_open(tmp.string().c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!z) throw BackupError("não foi possível gravar o arquivo de backup (" + zip_reason(err) + ")");
    ZipCloser guard{z};
    // Reads the archive's error before discarding it, removes the partial file, and clears guard
    // so the archive is not discarded twice.
    auto fail = [&](const std::string& what) {
        zip_error_t* e = zip_get_error(z);
        const std::string reason = what + ": " + zip_error_strerror(e);
        zip_discard(z);
        guard.z = nullptr;
        std::error_code ec;
        fs::remove(tmp, ec);
        throw BackupError(reason);
    };
    auto add = [&](const std::string& name, zip_source_t* src) {
        if (!src) fail("não foi possível ler " + name);
        if (zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            // When zip_file_add fails, the source still belongs to the caller, so it is freed
            // here.
            zip_source_free(src);
            fail("não foi possível incluir " + name);
        }
    };
    for (const auto& rel : stored)
        add(rel, zip_source_file(z, (data_dir / fs::path(rel)).string().c_str(), 0, -1));
    if (include_secrets) add(SECRETS_ENTRY, zip_source_buffer(z, secrets_text.data(), secrets_text.size(), 0));
    add(INFO_ENTRY, zip_source_buffer(z, info_text.data(), info_text.size(), 0));
    // zip_close writes the whole archive; when it fails the handle stays open and fail discards
    // it.
    if (zip_close(z) != 0) fail("não foi possível gravar o arquivo de backup");
    // A successful zip_close has already freed the handle.
    guard.z = nullptr;
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw BackupError("não foi possível gravar o arquivo de backup: " + ec.message());
    }
    return target;
}

fs::path create_backup(const fs::path& target, bool include_secrets) {
    return create_backup(target, include_secrets, storage::app_dir());
}

std::vector<std::string> restore_backup(const fs::path& source, const fs::path& data_dir, const RenameStep& rename) {
    // Escaped once so that messages never show raw bytes of the file name.
    const std::string archive_name = escape_name(source.filename().string());
    int err = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on the central directory when it
    // opens the archive.
    zip_t* z = zip_open(source.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) damaged(archive_name, zip_reason(err));
    ZipCloser guard{z};

    // Every name is looked at before anything is read: one crafted name refuses the whole archive.
    std::map<std::string, zip_uint64_t> wanted;
    // Unsafe names are refused even for entries that would be ignored. A repeated name is refused
    // only when it is one of the wanted names.
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (!raw) damaged(archive_name, zip_reason(zip_error_code_zip(zip_get_error(z))));
        const std::string name(raw);
        if (is_unsafe_name(name)) damaged(escape_name(name), "nome de arquivo inseguro");
        if (is_listed(name) || name == INFO_ENTRY || name == SECRETS_ENTRY) {
            if (!wanted.emplace(name, static_cast<zip_uint64_t>(i)).second)
                damaged(escape_name(name), "entrada repetida no arquivo");
        }
    }
    // zip_get_name already succeeded for every index in the first pass.
    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string name(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
        if (!wanted.count(name)) app_log::info("Backup: entrada ignorada: " + escape_name(name));
    }

    EntryReader reader(z);
    // The info entry must exist, parse as an object and carry APP_NAME under "app"; the version
    // field is not checked.
    const auto info_it = wanted.find(INFO_ENTRY);
    if (info_it == wanted.end()) foreign();
    // Read through the same reader, so its bytes count toward MAX_TOTAL_BYTES.
    const json info = json::parse(reader.read_small(info_it->second, INFO_ENTRY), nullptr, false);
    if (info.is_discarded() || !info.is_object()) foreign();
    const auto app = info.find("app");
    if (app == info.end() || !app->is_string() || app->get<std::string>() != APP_NAME) foreign();

    std::string provider_password, sync_token;
    // The secrets entry is optional. Every value must be a string, and a missing key gives an
    // empty string.
    if (const auto it = wanted.find(SECRETS_ENTRY); it != wanted.end()) {
        const json secrets = parse_small(reader.read_small(it->second, SECRETS_ENTRY), SECRETS_ENTRY);
        if (!secrets.is_object()) damaged(SECRETS_ENTRY, "o conteúdo não é um objeto JSON");
        for (const auto& [key, value] : secrets.items())
            if (!value.is_string()) damaged(SECRETS_ENTRY, "valor que não é texto");
        provider_password = secrets.value("provider_password", std::string());
        sync_token = secrets.value("sync_token", std::string());
    }

    // Phase one: every entry validated into staging; any failure removes staging and changes nothing.
    bool journaled = false;
    // Clears staging on any exit until journaled is set; after that, commit and its callers own
    // the cleanup.
    struct StagingGuard {
        const fs::path& dir;
        bool& journaled;
        ~StagingGuard() {
            if (!journaled) clear_staging(dir);
        }
    } staging_guard{data_dir, journaled};
    // Removes any leftovers from an earlier run before staging begins.
    clear_staging(data_dir);
    std::vector<std::string> restored;
    try {
        // Iterates in list order, not archive order, so restored and the journal follow
        // BACKUP_FILES.
        for (const char* rel_c : BACKUP_FILES) {
            const std::string rel(rel_c);
            const auto it = wanted.find(rel);
            if (it == wanted.end()) continue;
            const fs::path staged = staged_path(data_dir, rel);
            fs::create_directories(staged.parent_path());
            {
                // This block closes the stream before check_json_file reopens the file.
                std::ofstream out(staged, std::ios::binary | std::ios::trunc);
                if (!out) throw BackupError("Não foi possível preparar a restauração de " + rel + ".");
                reader.read(it->second, rel, MAX_ENTRY_BYTES,
                            [&](const char* p, std::size_t n) { out.write(p, static_cast<std::streamsize>(n)); });
                // Flushing and then testing the stream catches write failures such as a full disk.
                out.flush();
                if (!out) throw BackupError("Não foi possível preparar a restauração de " + rel + ".");
            }
            check_json_file(staged, rel, expects_array(rel));
            const bool provider = rel == "complete_suite/provider.json";
            // The archive's own value under the secret key is always overwritten. It gets the
            // secrets entry's value, or an empty string when the archive has none, protected for
            // this computer either way.
            if (provider || rel == "complete_suite/sync.json") {
                // Written protected for this computer rather than readable until the next start.
                json doc = storage::load_json(staged, json::object());
                const char* secret_key = provider ? "password" : "token";
                const std::string& plain = provider ? provider_password : sync_token;
                try {
                    doc[secret_key] = security::protect(plain);
                } catch (const std::exception&) {
                    throw BackupError("Não foi possível proteger os segredos restaurados.");
                }
                storage::save_json(staged, doc);
            }
            restored.push_back(rel);
        }
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception& e) {
        throw BackupError("Não foi possível preparar a restauração: " + fs_reason(e) + ".");
    }

    // Phase two. The seal comes first so that no write of this process lands between the renames;
    // it is lifted only when the commit is rolled back.
    storage::seal_paths(listed_targets(data_dir));
    // Set before commit, so the guard never wipes staging that a journal written by commit may
    // still need.
    journaled = true;
    try {
        // An empty rename falls back to default_rename.
        commit(data_dir, restored, rename ? rename : RenameStep(default_rename));
    } catch (const BackupError&) {
        storage::unseal_paths();
        throw;
    } catch (const std::system_error& e) {
        storage::unseal_paths();
        clear_staging(data_dir);
        throw BackupError("Não foi possível concluir a restauração: " + e.code().message() + ".");
    }
    // On success the seal stays in place for the rest of this process.
    return restored;
}

std::vector<std::string> restore_backup(const fs::path& source) {
    return restore_backup(source, storage::app_dir());
}

bool complete_pending_restore(const fs::path& data_dir) {
    const fs::path journal_file = data_dir / JOURNAL_FILE;
    std::error_code ec;
    // With no journal, nothing was mid-commit; any staging folder left behind is only leftovers
    // and is cleared.
    if (!fs::exists(journal_file, ec)) {
        if (fs::exists(data_dir / STAGING_DIR, ec)) clear_staging(data_dir);
        return false;
    }
    // A damaged journal yields no names. Names are filtered through is_listed, so only listed
    // files can be renamed.
    const json journal = storage::load_json(journal_file, json::object());
    std::vector<std::string> rels;
    if (journal.is_object() && journal.contains("files") && journal["files"].is_array())
        for (const auto& f : journal["files"])
            if (f.is_string() && is_listed(f.get<std::string>())) rels.push_back(f.get<std::string>());
    std::vector<std::string> done;
    for (const auto& rel : rels) {
        const fs::path staged = staged_path(data_dir, rel);
        // A staged file that is missing is taken as already renamed before the interruption.
        if (!fs::exists(staged, ec)) {
            done.push_back(rel);  // renamed before the interruption
            continue;
        }
        fs::rename(staged, data_dir / fs::path(rel), ec);
        if (ec) {
            app_log::error("Restauração interrompida não pôde ser concluída (" + rel + "): " + ec.message());
            std::map<std::string, bool> had_previous;
            // had_previous is rebuilt from the disk, since the map held by commit did not survive
            // the interruption.
            for (const auto& r : done) had_previous[r] = fs::exists(previous_path(data_dir, r));
            roll_back(data_dir, done, had_previous);
            clear_staging(data_dir);
            return false;
        }
        done.push_back(rel);
    }
    clear_staging(data_dir);
    app_log::info("Restauração interrompida concluída (" + std::to_string(done.size()) + " arquivos)");
    return true;
}

}  // namespace zelvo::backup
