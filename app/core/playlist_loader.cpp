/*
 * Loads saved lists through a chain of fallbacks and writes each source it reaches back as faster
 * caches. load_playlist tries the snapshot, then the parsed cache, then the raw copy, then the
 * address. load_pip_playlist uses its own fixed cache id, a progress callback and a streamed
 * download. Saved-list cache writes go through write_if_live, which shares a mutex and a set of
 * retired ids with remove_playlist_files, so a load still running after its list is removed writes
 * nothing. download_limits is one process-wide object, read each time a request is built.
 */
#include "core/playlist_loader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <QString>
#include <QUrl>
#include <optional>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "core/app_log.h"
#include "core/channel_cache.h"
#include "core/list_text.h"
#include "core/m3u_parser.h"
#include "core/pytext.h"
#include "core/redact.h"

namespace zelvo::playlist_loader {
namespace fs = std::filesystem;

namespace {

// Moves the cache data in. Only the source tag is set besides channels and counts, so warning
// stays empty.
LoadResultPtr make_result(channel_cache::CacheData&& data, std::string_view source) {
    auto r = std::make_shared<LoadResult>();
    r->channels = std::move(data.channels);
    r->group_counts = std::move(data.group_counts);
    r->source = std::string(source);
    return r;
}

// Ids of saved lists removed in this run. A removed id never returns (new lists get fresh random
// ids), so a load of it that is still running writes no cache after the removal.
std::mutex& retired_mutex() {
    // Function-local statics are built on first use with thread-safe initialisation, so loader
    // threads may call these from the start.
    static std::mutex m;
    return m;
}
std::set<std::string, std::less<>>& retired_ids() {
    static std::set<std::string, std::less<>> ids;
    return ids;
}

// Runs the write only while the list still exists; the lock orders it against remove_playlist_files.
template <typename Fn>
void write_if_live(std::string_view id, Fn&& write) {
    std::lock_guard lock(retired_mutex());
    // The check and the write run under the same lock that remove_playlist_files takes. Either the
    // write finishes before the files are deleted, or the id is already retired and nothing is
    // written.
    if (retired_ids().count(id)) {
        app_log::debug("Cache de lista excluida descartado");
        return;
    }
    write();
}

bool exists_quietly(const fs::path& p) {
    // Errors such as permission failures count as absent instead of throwing.
    std::error_code ec;
    return fs::exists(p, ec);
}

std::shared_ptr<LoadResult> parse_and_count(std::string_view text, std::string_view base_url) {
    auto r = std::make_shared<LoadResult>();
    r->channels = parse_m3u(text, base_url);
    r->group_counts = build_group_counts(*r->channels);
    return r;
}

std::string mb_text(std::int64_t bytes) {
    char buf[32];
    // Example: 1572864 bytes is printed as "1.5".
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return buf;
}

http::Request list_request(const std::string& url, std::chrono::milliseconds read_timeout) {
    // Connect, total and size bounds come from download_limits. Only the read timeout varies,
    // because the PiP download passes its own 30 s.
    const auto& lim = download_limits();
    http::Request req;
    req.url = url;
    req.connect_timeout = lim.connect_timeout;
    req.read_timeout = read_timeout;
    req.total_timeout = lim.total_timeout;
    req.max_bytes = lim.max_bytes;
    return req;
}

}  // namespace

DownloadLimits& download_limits() {
    static DownloadLimits limits;
    return limits;
}

LoadResultPtr load_snapshot(std::string_view id) noexcept {
    try {
        auto data = channel_cache::load_playlist_snapshot(id);
        if (!data) return nullptr;
        return make_result(std::move(*data), kSourceSnapshot);
    } catch (...) {
        return nullptr;
    }
}

std::string download_list(const std::string& url, const http::CancelToken* cancel) {
    // A saved list may name a local file (file:///...); it is read, not fetched.
    if (url.rfind("file://", 0) == 0) {
        const QString local = QUrl(QString::fromStdString(url)).toLocalFile();
        // A file URL that maps to no local path, or to one starting with //, is refused before any
        // read.
        if (local.isEmpty() || local.startsWith(QStringLiteral("//")))
            throw std::runtime_error("Endereço de arquivo inválido.");
        std::ifstream in(fs::path(local.toStdString()), std::ios::binary);
        if (!in) throw std::runtime_error("Arquivo da lista não encontrado.");
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A local file has no response header, so no declared charset is passed.
        return list_text::decode_list_bytes(bytes, {});
    }
    const auto req = list_request(url, download_limits().read_timeout);
    const auto resp = http::shared_client().fetch(req, cancel);
    // The charset named in Content-Type, when present, guides the decoding.
    return list_text::decode_list_bytes(resp.body, list_text::declared_charset(resp.header("content-type")));
}

LoadResultPtr load_playlist(const playlists::PlaylistEntry& entry, bool refresh_from_url,
                            const http::CancelToken* cancel) {
    const std::string& id = entry.id;
    if (!refresh_from_url) {
        // Without a refresh the cheapest source wins: a readable snapshot returns at once.
        if (auto snap = load_snapshot(id)) return snap;
        if (exists_quietly(storage::playlist_parsed_cache_path(id))) {
            try {
                auto data = channel_cache::read_parsed_cache(storage::playlist_parsed_cache_path(id));
                auto result = make_result(std::move(data), kSourceParsedCache);
                // A good parsed cache rebuilds the snapshot, so the next load takes the first
                // path.
                write_if_live(id, [&] { channel_cache::save_playlist_snapshot(id, *result->channels, result->group_counts); });
                return result;
            } catch (const std::exception& e) {
                // A corrupt parsed cache is logged and skipped, and the load falls through to the
                // raw copy.
                app_log::warning(std::string("Cache processado ignorado: ") + redact_text(e.what()));
            }
        }
    }
    const fs::path raw = storage::playlist_cache_path(id);
    std::string text;
    bool downloaded = false;
    std::string warning;
    // Downloads when refreshing or when there is no raw copy. A failed download throws only if no
    // raw copy exists; otherwise the warning is set and the raw copy is read below.
    if (refresh_from_url || !exists_quietly(raw)) {
        try {
            text = download_list(entry.url, cancel);
            downloaded = true;
        } catch (const std::exception& e) {
            const std::string error = redact_text(e.what());
            app_log::warning("Falha ao baixar lista: " + error);
            if (!exists_quietly(raw))
                throw std::runtime_error("Não foi possível acessar a URL da lista \"" + entry.display_name() +
                                         "\".\n\n" + error);
            warning = std::string(kRefreshWarning);
        }
        if (downloaded) {
            try {
                // A failed save of the raw copy is logged but does not stop the load, since the
                // text is already in memory.
                write_if_live(id, [&] { list_text::write_file_atomic(raw, text); });
            } catch (const std::exception& e) {
                app_log::warning(std::string("Falha ao salvar copia da lista: ") + e.what());
            }
        }
    }
    if (!downloaded) text = list_text::read_text_file(raw);
    auto result = parse_and_count(text, entry.url);
    // Releases the list text before the cache writes, since the parsed channels now hold the data.
    text.clear();
    text.shrink_to_fit();
    // Both cache writes share one lock acquisition, so a removal cannot land between them. A
    // failed parsed-cache save is logged and the snapshot is still attempted.
    write_if_live(id, [&] {
        if (!channel_cache::save_parsed_playlist(id, *result->channels, result->group_counts))
            app_log::warning("Falha ao salvar cache processado da lista");
        channel_cache::save_playlist_snapshot(id, *result->channels, result->group_counts);
    });
    result->source = std::string(downloaded ? kSourceUrl : kSourceLocal);
    result->warning = std::move(warning);
    return result;
}

namespace {

// Streams the list, reporting progress per 256 KiB; the bytes stay in memory until complete.
std::string download_pip_bytes(const std::string& url, const Report& report, const http::CancelToken* cancel,
                               std::string& charset) {
    constexpr std::int64_t kChunk = 256 * 1024;
    std::string body;
    std::optional<std::int64_t> length;
    std::int64_t next_report = kChunk;
    auto progress = [&] {
        const auto received = static_cast<std::int64_t>(body.size());
        double pct;
        // Example with a length: 5 of 10 MiB gives 18 + 16 = 34, capped at 50. Without one, each
        // 512 KiB adds a point: 2 MiB gives 22, capped at 45.
        if (length && *length > 0)
            pct = std::min(50.0, 18.0 + 32.0 * static_cast<double>(received) / static_cast<double>(*length));
        else
            pct = std::min(45.0, 18.0 + static_cast<double>(received / (512 * 1024)));
        report(std::floor(pct), "Baixando lista PiP... " + mb_text(received) + " MB");
    };
    const auto req = list_request(url, std::chrono::milliseconds(30000));
    http::shared_client().stream(
        req,
        [&](const http::Response& r) {
            length = r.content_length;
            charset = list_text::declared_charset(r.header("content-type"));
            return true;
        },
        [&](std::string_view piece) {
            body.append(piece);
            // One piece can cross several 256 KiB marks, and each mark gets its own report.
            while (static_cast<std::int64_t>(body.size()) >= next_report) {
                progress();
                next_report += kChunk;
            }
            return true;
        },
        cancel);
    // A body that is an exact multiple of 256 KiB, including an empty one, was already fully
    // reported.
    if (body.size() % kChunk != 0) progress();  // the last, partial chunk
    return body;
}

}  // namespace

LoadResultPtr load_pip_playlist(const playlists::PlaylistEntry& entry, const Report& report,
                                const http::CancelToken* cancel) {
    // The snapshot and raw copy are looked up by this fixed id alone, not by entry.url. A
    // different PiP address still gets the old copies until clear_pip_playlist_cache removes them.
    const std::string id = storage::PIP_CACHE_ID;
    report(8, "Verificando snapshot local...");
    if (exists_quietly(storage::playlist_snapshot_path(id))) {
        report(18, "Lendo snapshot da lista PiP...");
        if (auto snap = load_snapshot(id)) {
            report(88, "Snapshot PiP pronta...");
            return snap;
        }
    }
    const fs::path raw = storage::playlist_cache_path(id);
    bool downloaded = false;
    // The raw copy is written only once download_pip_bytes returns the whole body, so a stream
    // that throws leaves no partial file.
    if (!exists_quietly(raw)) {
        report(15, "Conectando à lista PiP...");
        try {
            std::string charset;
            const std::string bytes = download_pip_bytes(entry.url, report, cancel, charset);
            // Stored decoded, like the main lists' copies, so a windows-1252 list keeps its accents.
            list_text::write_file_atomic(raw, list_text::decode_list_bytes(bytes, charset));
            downloaded = true;
        } catch (const std::exception& e) {
            throw std::runtime_error("Não foi possível baixar a lista exclusiva do PiP.\n\n" +
                                     redact_text(e.what()));
        }
    }
    report(52, "Lendo lista PiP local...");
    const std::string text = list_text::read_text_file(raw);
    report(58, "Processando canais do PiP...");
    auto result = std::make_shared<LoadResult>();
    result->channels = parse_m3u(text, entry.url);
    report(78, "Organizando grupos do PiP...");
    result->group_counts = build_group_counts(*result->channels);
    report(88, "Salvando snapshot rápida do PiP...");
    // This write skips write_if_live, and no parsed cache is kept for the PiP list.
    channel_cache::save_playlist_snapshot(id, *result->channels, result->group_counts);
    report(96, "Finalizando lista PiP...");
    result->source = std::string(downloaded ? kSourceUrl : kSourceLocal);
    return result;
}

void remove_playlist_files(std::string_view id) noexcept {
    try {
        std::lock_guard lock(retired_mutex());
        // The id is retired before any file is deleted and while the lock is held, so a concurrent
        // write_if_live cannot recreate a file afterwards.
        retired_ids().emplace(id);
        using PathFn = fs::path (*)(std::string_view);
        // Also removes the legacy snapshot path. Each failure is logged and the loop goes on with
        // the next file.
        for (PathFn path_of : {&storage::playlist_cache_path, &storage::playlist_parsed_cache_path,
                               &storage::playlist_snapshot_path, &storage::legacy_playlist_snapshot_path}) {
            std::error_code ec;
            fs::remove(path_of(id), ec);
            if (ec) app_log::warning("Falha ao remover cache da lista: " + ec.message());
        }
    } catch (...) {
        swallowed("remover cache da lista");
    }
}

// Errors are ignored silently, and unlike remove_playlist_files the id is not retired.
void clear_pip_playlist_cache() noexcept {
    const std::string id = storage::PIP_CACHE_ID;
    for (const auto& p : {storage::playlist_cache_path(id), storage::playlist_parsed_cache_path(id),
                          storage::playlist_snapshot_path(id)}) {
        std::error_code ec;
        fs::remove(p, ec);
    }
}

LoadResultPtr load_local_file(const fs::path& path) {
    std::string text;
    try {
        text = list_text::read_text_file(path);
    } catch (const std::exception& e) {
        // Read errors are rewrapped with a user-facing prefix; parsing errors propagate as thrown.
        throw std::runtime_error(std::string("Não foi possível ler o arquivo: ") + e.what());
    }
    auto result = parse_and_count(text, {});
    result->source = std::string(kSourceLocal);
    return result;
}

bool migrate_legacy_playlist(json& playlists, json& settings) {
    // Runs only with an empty or non-array library, so it happens at most once: afterwards the
    // array holds the migrated entry.
    if (playlists.is_array() && !playlists.empty()) return false;
    const auto it = settings.find("last_playlist_source");
    if (it == settings.end() || !it->is_string()) return false;
    const std::string url = it->get<std::string>();
    // A source that fails is_playlist_url is left alone, and nothing is changed or saved.
    if (!playlists::is_playlist_url(url)) return false;
    const std::string id = playlists::new_playlist_id();
    if (!playlists.is_array()) playlists = json::array();
    playlists.push_back(json{{"id", id}, {"name", std::string(playlists::kLegacyName)}, {"url", url}});
    // Both files are saved before the cache copy, so a failed copy is only logged and the
    // migration still returns true.
    storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), playlists);
    playlists::set_active_playlist(settings, id, playlists::kLegacyName);
    storage::save_json(storage::app_path(storage::SETTINGS_FILE), settings);
    const fs::path old = storage::app_path(storage::PLAYLIST_CACHE_FILE);
    if (exists_quietly(old)) {
        try {
            list_text::write_file_atomic(storage::playlist_cache_path(id), list_text::read_text_file(old));
        } catch (const std::exception& e) {
            app_log::warning(std::string("Falha ao copiar lista anterior: ") + e.what());
        }
    }
    return true;
}

}  // namespace zelvo::playlist_loader
