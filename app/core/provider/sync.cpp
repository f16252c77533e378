/*
 * Moves sync data between the suite folder and the sync endpoint. sync_request performs one
 * bounded GET or POST and decodes the reply. sync_payload gathers profiles, history and
 * collections into the upload body. apply_sync_data writes a downloaded data object back into
 * those same files, checking every member before it touches disk. The key/file pairs live in
 * kMembers, and sync_payload spells the same three files out again by hand, so a new member has to
 * be added in both places.
 */
#include "core/provider/sync.h"

#include "core/storage.h"

namespace zelvo::provider {
namespace fs = std::filesystem;

namespace {
struct Member {
    const char* key;
    const char* file;
};
// Maps each key of the sync data to its file in the suite folder; apply_sync_data walks this list
// in the same order for its check pass and its write pass.
constexpr Member kMembers[] = {{"profiles", "profiles.json"},
                               {"history", "history.json"},
                               {"collections", "favorite_collections.json"}};
}  // namespace

json sync_request(const http::Client& client, const SyncConfig& config, const std::string& method,
                  const json* payload, const http::CancelToken* cancel) {
    const std::string endpoint = trim(config.endpoint);
    const std::string token = trim(config.token);
    if (endpoint.empty()) throw ProviderError("Configure o endpoint.");
    http::Request req;
    req.url = endpoint;
    req.method = method;
    req.read_timeout = kSyncBounds.read;
    req.total_timeout = kSyncBounds.total;
    req.max_bytes = kSyncBounds.max_bytes;
    // A blank token sends no header at all, never a header with an empty value.
    if (!token.empty()) req.headers.emplace_back(kSyncHeader, token);
    if (method == "POST") {
        req.headers.emplace_back("Content-Type", "application/json");
        // A POST without a payload sends an empty JSON object rather than an empty body.
        req.body = payload ? payload->dump() : std::string("{}");
    }
    http::Response resp;
    try {
        resp = client.fetch(req, cancel);
    } catch (const http::HttpError& e) {
        // Only http::HttpError becomes ProviderError, carrying error_text's redacted message; any
        // other exception passes through unchanged.
        throw ProviderError(error_text(e));
    }
    // A body that is empty or holds only blanks, tabs and line breaks gives {}, which
    // apply_sync_data reads as nothing to apply.
    if (resp.body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
    try {
        return json::parse(resp.body);
    } catch (const std::exception&) {
        throw ProviderError("Resposta de sincronização inválida.");
    }
}

json sync_payload(const fs::path& suite_dir) {
    json out = json::object();
    out["version"] = 1;
    out["profiles"] = storage::load_json(suite_dir / "profiles.json", json::object());
    out["history"] = storage::load_json(suite_dir / "history.json", json::object());
    out["collections"] = storage::load_json(suite_dir / "favorite_collections.json", json::object());
    return out;
}

bool apply_sync_data(const fs::path& suite_dir, const json& response) {
    if (!response.is_object()) return false;
    auto it = response.find("data");
    // A missing, null or empty data member, such as {} or [], means nothing to apply, so false is
    // returned and nothing is written.
    if (it == response.end() || it->is_null() || it->empty()) return false;
    if (!it->is_object()) throw ProviderError("dados de sincronização inválidos (data)");
    // Every member is checked before the first write, so a bad one changes nothing.
    for (const auto& m : kMembers) {
        auto v = it->find(m.key);
        if (v != it->end() && !v->is_object())
            throw ProviderError(std::string("dados de sincronização inválidos (") + m.key + ")");
    }
    for (const auto& m : kMembers) {
        auto v = it->find(m.key);
        // A member absent from data leaves its file untouched.
        if (v == it->end()) continue;
        try {
            storage::save_json(suite_dir / m.file, *v);
        } catch (const std::exception& e) {
            // A failed save stops the loop, and files saved earlier in kMembers order stay
            // written.
            throw ProviderError(std::string(m.file) + ": " + e.what());
        }
    }
    return true;
}

}  // namespace zelvo::provider
