/*
 * Keeps an offline package's list of relative paths with their SHA-256 digests, and reads and
 * writes it as JSON. parse_offline_manifest turns text into an OfflineManifest and keeps the
 * document's key order. read_offline_manifest feeds it a whole file, while offline_manifest_text
 * and write_offline_manifest go the other way. digest and set match paths without ASCII case, and
 * every stored digest is lower-cased on the way in, so lookups compare one form whatever the
 * source wrote.
 */
#include "installer/core/offline_manifest.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace zelvo::install {

namespace {

// Only ASCII letters are folded; any other byte must match exactly.
bool same_key(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string text_of(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Numbers, arrays and other non-string values become their compact JSON text. Invalid UTF-8 is
    // replaced rather than thrown, so one bad member cannot abort the parse.
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> OfflineManifest::digest(std::string_view relative_path) const {
    // The last of several keys that differ only in case wins, as in a case-blind map.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (same_key(it->first, relative_path)) return ascii_lower(it->second);
    }
    return std::nullopt;
}

void OfflineManifest::set(std::string relative_path, std::string sha256) {
    // Linear scan; a match keeps the stored key's spelling and position, and only its digest
    // changes.
    for (auto& [key, value] : files) {
        if (same_key(key, relative_path)) {
            value = ascii_lower(sha256);
            return;
        }
    }
    files.emplace_back(std::move(relative_path), ascii_lower(sha256));
}

ManifestRead parse_offline_manifest(std::string_view text) {
    ManifestRead out;
    // Strips a UTF-8 byte-order mark, which the JSON parser would otherwise reject.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        out.error = "manifesto offline invalido";
        return out;
    }
    OfflineManifest m;
    // A missing header member becomes an empty string; for app this replaces the struct's default
    // name.
    m.app = doc.contains("app") ? text_of(doc["app"]) : std::string();
    m.version = doc.contains("version") ? text_of(doc["version"]) : std::string();
    m.created = doc.contains("created") ? text_of(doc["created"]) : std::string();
    if (doc.contains("files")) {
        const auto& files = doc["files"];
        if (!files.is_object()) {
            out.error = "manifesto offline invalido: files";
            return out;
        }
        // ordered_json keeps insertion order, so entries come out in document order.
        for (const auto& [key, value] : files.items()) m.files.emplace_back(key, ascii_lower(text_of(value)));
    }
    out.manifest = std::move(m);
    return out;
}

ManifestRead read_offline_manifest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {std::nullopt, "nao foi possivel ler " + file.string()};
    std::ostringstream text;
    text << in.rdbuf();
    // Only a hard read error counts here; an empty file goes on to the parser and fails there as
    // invalid JSON.
    if (in.bad()) return {std::nullopt, "nao foi possivel ler " + file.string()};
    return parse_offline_manifest(text.str());
}

std::string offline_manifest_text(const OfflineManifest& m) {
    nlohmann::ordered_json doc;
    doc["app"] = m.app;
    doc["version"] = m.version;
    doc["created"] = m.created;
    doc["files"] = nlohmann::ordered_json::object();
    // ordered_json appends keys as they are inserted, so file order is kept; a repeated key would
    // overwrite the earlier value.
    for (const auto& [key, value] : m.files) doc["files"][key] = value;
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string write_offline_manifest(const std::filesystem::path& file, const OfflineManifest& m) {
    auto tmp = file;
    tmp += ".tmp";
    {
        // The temporary sits in the same folder as the target, and the inner block closes the
        // stream before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << offline_manifest_text(m);
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return "nao foi possivel gravar " + file.string();
        }
    }
    std::error_code ec;
    // rename replaces an existing manifest; when the write fails earlier, the old file is left
    // untouched.
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return "nao foi possivel gravar " + file.string() + ": " + ec.message();
    }
    return {};
}

}  // namespace zelvo::install
