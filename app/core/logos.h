#pragma once
// Pictures of a list's records (channel logos, posters): how a reference becomes an address, where
// its downloaded copy lives, and when a local file may be read. Shared by the window, the guide and
// the catalogue.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::logos {

// What a reference is resolved against.
struct Origin {
    std::string list_url;     // the active saved list's address
    std::string playing_url;  // what plays on the main screen
    bool list_is_local_file = false;
};

bool is_http(std::string_view url);
// The address of a logo reference; empty for none.
std::string resolve(std::string_view logo, const Origin& origin);
// The logo_cache file of a resolved address (SHA-256 of its bytes, ".img").
std::string cache_path(std::string_view resolved_url);
// The bytes of a "data:image/...;base64," address; nullopt for any other form.
std::optional<std::string> data_image_bytes(std::string_view url);
// The file a non-http address names, when it may be read: only for a list that is itself a local
// file, and never a network share (Windows would hand the user's credentials to its server).
std::optional<std::string> local_path(std::string_view url, const Origin& origin);

}  // namespace zelvo::logos
