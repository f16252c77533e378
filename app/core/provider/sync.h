#pragma once
// Upload and download of profiles, history and favourite folders to the user's sync endpoint.
#include <filesystem>
#include <string>

#include "core/provider/provider.h"

namespace zelvo::provider {

inline constexpr const char* kSyncHeader = "X-ZELVO-Token";

// GET, or POST with payload as the body. The token rides only in its header. An empty body gives
// an empty object. Throws ProviderError ("Configure o endpoint.", the client's redacted text, or
// "Resposta de sincronização inválida." for a body that is no JSON).
json sync_request(const http::Client& client, const SyncConfig& config, const std::string& method,
                  const json* payload = nullptr, const http::CancelToken* cancel = nullptr);

// version 1 and the whole content of profiles.json, history.json and favorite_collections.json
// of the suite folder.
json sync_payload(const std::filesystem::path& suite_dir);

// The response's data applied to the suite folder: false (nothing written) when there is none;
// a member of the wrong shape throws ProviderError("dados de sincronização inválidos (<membro>)")
// before anything is written; a failed write throws with its error.
bool apply_sync_data(const std::filesystem::path& suite_dir, const json& response);

}  // namespace zelvo::provider
