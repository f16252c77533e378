/*
 * Talks to an Xtream-style provider: it loads and saves the provider and sync settings with their
 * secret fields protected, builds player_api.php URLs, fetches replies and parses them. When a
 * settings file is read with a plain secret, it is written back at once in protected form.
 * Transport and parse failures surface as ProviderError, with redacted error text or a fixed
 * message. Live and VOD lists are read as an event stream: StreamsHandler collects each array
 * element's scalar members and hands them to parse_streams. parse_streams turns them into Channels
 * with stream URLs and attrs, and drops all of its additions if the reply proves malformed.
 */
#include "core/provider/provider.h"

#include <cstdio>
#include <optional>

#include "core/app_log.h"
#include "core/json_stream.h"
#include "core/redact.h"
#include "core/security.h"
#include "core/storage.h"

namespace zelvo::provider {
namespace fs = std::filesystem;

namespace {

// A missing key or a non-string value both read as an empty string.
std::string string_of(const json& data, const char* key) {
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads a stored secret; a plain value is reported so the caller rewrites the file protected.
std::string read_secret(const json& data, const char* key, bool& plain) {
    std::string stored = string_of(data, key);
    // An empty stored value is not flagged, so a file with no secret at all never triggers a
    // rewrite.
    if (!stored.empty() && !security::is_protected(stored)) plain = true;
    return security::unprotect(stored);
}

// data is taken by value, so the caller's object is untouched. Any exception, whether from
// protecting or from saving, is logged through redact_text and turned into false.
bool save_with_secret(const fs::path& file, json data, const char* key, const std::string& secret) {
    try {
        data[key] = security::protect(secret);
        storage::save_json(file, data);
        return true;
    } catch (const std::exception& e) {
        app_log::warning("Nao foi possivel salvar " + file.filename().string() + ": " + redact_text(e.what()));
        return false;
    }
}

std::string unexpected(std::string_view action) {
    // An empty action names the call "teste", the label used when no action was given.
    return "O provedor respondeu em formato inesperado (" + std::string(action.empty() ? "teste" : action) + ").";
}

http::Request bounded(std::string url, const Bounds& b) {
    http::Request req;
    req.url = std::move(url);
    req.read_timeout = b.read;
    req.total_timeout = b.total;
    req.max_bytes = b.max_bytes;
    return req;
}

// The text a scalar member shows as; nullopt for null, objects and arrays.
std::optional<std::string> scalar_text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
    // Floats go through dump(), so 1.5 shows as "1.5" rather than through std::to_string's fixed
    // six decimals.
    if (v.is_number_float()) return v.dump();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return std::nullopt;
}

// Collects the scalar members of each element of a top-level array, one element at a time.
class StreamsHandler {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    explicit StreamsHandler(std::function<void(Fields&)> on_entry) : on_entry_(std::move(on_entry)) {}
    // Depth 0 means outside everything, 1 inside the top-level array, 2 inside one element and 3
    // or more inside that element's nested values.
    bool bad = false;  // the shape was not an array of objects

    bool null() { return scalar(std::nullopt); }
    bool boolean(bool v) { return scalar(std::string(v ? "true" : "false")); }
    bool number_integer(std::int64_t v) { return scalar(std::to_string(v)); }
    bool number_unsigned(std::uint64_t v) { return scalar(std::to_string(v)); }
    bool number_float(double, std::string_view text) { return scalar(std::string(text)); }
    bool string(std::string& v) { return scalar(std::move(v)); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) {
        // A top-level object fails, for example an error or login reply; only an array is
        // accepted.
        if (depth_ == 0) return fail();
        // fields_ is reused per element, so it is cleared as each element opens.
        if (depth_ == 1) fields_.clear();
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        // Fires as an element closes (depth back to 1). Closing a nested object inside an element
        // drops to 2 and does not fire.
        if (depth_ == 1) on_entry_(fields_);
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 1) return fail();  // an array inside the list: not a list of streams
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }

private:
    bool fail() {
        bad = true;
        return false;
    }
    bool scalar(std::optional<std::string> v) {
        // Only scalars directly in an element are kept. A nested value's scalars arrive at depth 3
        // and are ignored. A null yields no field at all, so has_field reports it as absent.
        if (depth_ == 0 || depth_ == 1) return fail();  // a bare value or a scalar in the list
        if (depth_ == 2 && v) fields_.emplace_back(key_, std::move(*v));
        return true;
    }
    std::function<void(Fields&)> on_entry_;
    Fields fields_;
    std::string key_;
    int depth_ = 0;
};

// The first matching key wins. A missing key and an empty value both give "", and has_field tells
// them apart.
std::string field(const StreamsHandler::Fields& f, std::string_view key) {
    for (const auto& [k, v] : f)
        if (k == key) return v;
    return {};
}
bool has_field(const StreamsHandler::Fields& f, std::string_view key) {
    for (const auto& [k, v] : f)
        if (k == key) return true;
    return false;
}

}  // namespace

std::string trim(std::string_view text) {
    // Only ASCII whitespace is stripped; other bytes, including non-ASCII spaces, stay.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string trim_base(std::string_view server) {
    std::string s = trim(server);
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Unreserved characters pass, a space becomes '+' and every other byte becomes uppercase %XX. For
// example, "a b&c" becomes "a+b%26c", and each UTF-8 byte is escaped on its own.
std::string form_encode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only '%', '/', '?', '#' and space are escaped, with a space becoming %20 here. For example, "a/b
// c" becomes "a%2Fb%20c". Other bytes, non-ASCII included, pass unchanged.
std::string path_segment(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (c == '%' || c == '/' || c == '?' || c == '#' || c == ' ') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

ProviderConfig load_provider(const fs::path& file) {
    json data = storage::load_json(file, json::object());
    // A file that parses to a non-object reads as empty settings.
    if (!data.is_object()) data = json::object();
    ProviderConfig c;
    bool plain = false;
    c.base_url = string_of(data, "base_url");
    c.username = string_of(data, "username");
    c.password = read_secret(data, "password", plain);
    // The rewrite's result is not checked; a failed save has already been logged by
    // save_with_secret.
    if (plain) save_provider(file, c);
    return c;
}

SyncConfig load_sync(const fs::path& file) {
    json data = storage::load_json(file, json::object());
    if (!data.is_object()) data = json::object();
    SyncConfig c;
    bool plain = false;
    c.endpoint = string_of(data, "endpoint");
    c.token = read_secret(data, "token", plain);
    if (plain) save_sync(file, c);
    return c;
}

bool save_provider(const fs::path& file, const ProviderConfig& c) {
    return save_with_secret(file, json{{"base_url", c.base_url}, {"username", c.username}}, "password", c.password);
}

bool save_sync(const fs::path& file, const SyncConfig& c) {
    return save_with_secret(file, json{{"endpoint", c.endpoint}}, "token", c.token);
}

std::string xtream_url(const ProviderConfig& config, std::string_view action, const Query& extra) {
    const std::string base = trim_base(config.base_url);
    // Checked before any URL is built, so a call with incomplete settings never reaches the
    // network.
    if (base.empty() || config.username.empty() || config.password.empty())
        throw ProviderError("Configure servidor, usuário e senha.");
    std::string url = base + "/player_api.php?username=" + form_encode(config.username) +
                      "&password=" + form_encode(config.password);
    if (!action.empty()) url += "&action=" + form_encode(action);
    for (const auto& [k, v] : extra) url += "&" + form_encode(k) + "=" + form_encode(v);
    return url;
}

std::string error_text(const std::exception& error) { return redact_text(error.what()); }

json xtream_call(const http::Client& client, const ProviderConfig& config, std::string_view action,
                 const Query& extra, const Bounds& bounds, const http::CancelToken* cancel) {
    http::Request req = bounded(xtream_url(config, action, extra), bounds);
    http::Response resp;
    try {
        resp = client.fetch(req, cancel);
    } catch (const http::HttpError& e) {
        // The request URL carries the username and password in its query, so the transport error
        // text goes through redact_text before it is shown.
        throw ProviderError(error_text(e));
    }
    try {
        return json::parse(resp.body);
    } catch (const std::exception&) {
        // The body is never quoted; any parse failure becomes the fixed message naming the action.
        throw ProviderError(unexpected(action));
    }
}

std::string test_text(const json& reply) {
    // A non-object reply, or a non-object "user_info", leaves every line as "?".
    json info = reply.is_object() ? reply.value("user_info", json::object()) : json::object();
    if (!info.is_object()) info = json::object();
    auto value = [&](const char* key) {
        auto it = info.find(key);
        if (it == info.end()) return std::string("?");
        return scalar_text(*it).value_or("?");  // null counts as missing
    };
    return "Status: " + value("status") + "\nConexões máximas: " + value("max_connections") +
           "\nConexões ativas: " + value("active_cons") + "\nExpira: " + value("exp_date");
}

std::string series_text(const json& reply) {
    // The header counts every element, but at most 1000 names follow. Elements that are not
    // objects, or whose name is not a scalar, add an empty line.
    if (!reply.is_array()) throw ProviderError(unexpected("get_series"));
    std::string out = std::to_string(reply.size()) + " séries disponíveis.\n";
    std::size_t n = 0;
    for (const auto& s : reply) {
        // n++ == 1000 stops the loop at the 1001st element, after exactly 1000 names.
        if (n++ == 1000) break;
        std::string name;
        if (s.is_object())
            if (auto it = s.find("name"); it != s.end()) name = scalar_text(*it).value_or("");
        out += "\n" + name;
    }
    return out;
}

void parse_streams(std::string_view body, const ProviderConfig& config, bool live, ImportResult& into,
                   std::string_view action) {
    const std::string base = trim_base(config.base_url);
    const std::string user = path_segment(config.username);
    const std::string pass = path_segment(config.password);
    // Remembers where this call's additions begin, so a failure removes only them and keeps what
    // earlier calls added.
    const std::size_t start = into.channels.size();
    auto on_entry = [&](StreamsHandler::Fields& f) {
        std::string id = field(f, "stream_id");
        // Elements with no stream_id, or a null one, are counted as skipped and produce no
        // channel.
        if (id.empty()) {
            ++into.skipped;
            return;
        }
        std::string name = field(f, "name");
        // Only a missing or null name gets the fallback, such as "Canal 42". A present but empty
        // name stays empty.
        if (!has_field(f, "name")) name = (live ? "Canal " : "Filme ") + id;
        // The group is built from the category id, for example "LIVE | 5"; a missing category_id
        // gives "LIVE | ".
        std::string group = (live ? "LIVE | " : "FILMES | ") + field(f, "category_id");
        std::string logo = field(f, "stream_icon");
        if (live) {
            std::string url = base + "/live/" + user + "/" + pass + "/" + path_segment(id) + ".ts";
            std::string archive = field(f, "tv_archive");
            std::string duration = field(f, "tv_archive_duration");
            std::string tvg = field(f, "epg_channel_id");
            into.channels.push_back(Channel::make(name, group, logo, url,
                                                  {{"provider", "xtream"},
                                                   {"stream_id", id},
                                                   {"tvg-id", tvg},
                                                   {"tv_archive", archive.empty() ? "0" : archive},
                                                   {"tv_archive_duration", duration.empty() ? "0" : duration}}));
        } else {
            std::string ext = field(f, "container_extension");
            if (ext.empty()) ext = "mp4";
            std::string url = base + "/movie/" + user + "/" + pass + "/" + path_segment(id) + "." + path_segment(ext);
            into.channels.push_back(Channel::make(name, group, logo, url, {{"provider", "xtream"}, {"stream_id", id}}));
        }
    };
    StreamsHandler handler(on_entry);
    std::string error;
    bool given = false;
    // Hands over the whole body in one chunk, then an empty view.
    json_stream::Source source = [&]() -> std::string_view {
        if (given) return {};
        given = true;
        return body;
    };
    // Checks both the parser's result and the handler's own shape flag before accepting the reply.
    if (!json_stream::parse(std::move(source), handler, error) || handler.bad) {
        into.channels.resize(start);
        throw ProviderError(unexpected(action));
    }
}

ImportResult xtream_import_live_vod(const http::Client& client, const ProviderConfig& config,
                                    const http::CancelToken* cancel, const Bounds& bounds) {
    ImportResult result;
    // Live is fetched first, then VOD, into the same result. A failure in the second step throws
    // and discards the live channels too, since result is local.
    for (bool live : {true, false}) {
        const char* action = live ? "get_live_streams" : "get_vod_streams";
        http::Request req = bounded(xtream_url(config, action), bounds);
        http::Response resp;
        try {
            resp = client.fetch(req, cancel);
        } catch (const http::HttpError& e) {
            throw ProviderError(error_text(e));
        }
        parse_streams(resp.body, config, live, result, action);
    }
    // Logged once, with the skipped total across both lists.
    if (result.skipped > 0)
        app_log::info("Importacao do provedor: " + std::to_string(result.skipped) + " entradas sem stream_id ignoradas");
    return result;
}

}  // namespace zelvo::provider
