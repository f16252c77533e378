/*
 * Holds the JSON conversions and rules behind profiles, watch history, parental control, PIN
 * attempts, folders, search and TMDb lookups. The file readers accept wrong types by skipping or
 * defaulting instead of throwing, so a hand-edited file still loads: numbers are clamped to zero
 * or above, non-string list items are dropped and missing texts read as empty. History entries
 * come in through HistoryEntry::from_json and go out through to_json, and the list helpers pass
 * them through an optional HiddenFn before sorting. Parental mirrors its two sets into StringSet
 * caches through refresh_cache, which every lookup reads.
 */
#include "core/profiles/personal.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "core/app_log.h"
#include "core/profiles/content_type.h"
#include "core/pytext.h"

namespace zelvo::profiles {
namespace {

// Only string items are kept; a value that is not a list gives an empty vector.
std::vector<std::string> strings_of(const json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto& item : value)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// Absent, non-numeric, non-finite, zero or negative values give 0; positive ones are capped at
// 9e15 so the cast stays in range, and fractions are truncated, so 12.9 gives 12.
std::int64_t non_negative(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return 0;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v <= 0) return 0;
    return static_cast<std::int64_t>(std::min(v, 9.0e15));
}

// Strings are taken as they are; other scalars become text, so a numeric name still reads as text.
std::string text_of(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : pytext::json_scalar_text(*it);
}

// hidden receives the entry rebuilt as a Channel; with no hidden function every entry is kept.
std::vector<EntryPtr> visible_entries(const HistoryTable& table, const HiddenFn& hidden) {
    std::vector<EntryPtr> out;
    out.reserve(table.size());
    for (const auto& [url, entry] : table)
        if (!hidden || !hidden(entry->record())) out.push_back(entry);
    return out;
}

// stable_sort keeps the table's iteration order among entries with the same last_played.
void newest_first(std::vector<EntryPtr>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const EntryPtr& a, const EntryPtr& b) { return a->last_played > b->last_played; });
}

}  // namespace

// ---- profiles ----

json ProfilesDoc::to_json() const {
    json profs = json::object();
    // Each profile is written as an object holding its favorites list.
    for (const auto& [name, favs] : profiles) profs[name] = json{{"favorites", favs}};
    return json{{"active", active}, {"profiles", std::move(profs)}};
}

// Favourites are sorted and deduplicated per profile. With no usable profiles a single
// kDefaultProfile profile is created, so profiles.begin() is always valid below. An active name
// that is missing or not a profile falls back to the profile at profiles.begin(). When the active
// profile has no favourites, main_favorites is copied in and sorted.
ProfilesDoc normalise_profiles(const json& data, const std::vector<std::string>& main_favorites) {
    ProfilesDoc doc;
    const json obj = data.is_object() ? data : json::object();
    if (auto it = obj.find("profiles"); it != obj.end() && it->is_object()) {
        for (const auto& [name, value] : it->items()) {
            std::vector<std::string> favs =
                value.is_object() && value.contains("favorites") ? strings_of(value["favorites"]) : std::vector<std::string>{};
            std::sort(favs.begin(), favs.end());
            favs.erase(std::unique(favs.begin(), favs.end()), favs.end());
            doc.profiles[name] = std::move(favs);
        }
    }
    if (doc.profiles.empty()) doc.profiles[std::string(kDefaultProfile)] = {};
    if (auto it = obj.find("active"); it != obj.end() && it->is_string()) doc.active = it->get<std::string>();
    if (!doc.profiles.count(doc.active)) doc.active = doc.profiles.begin()->first;
    auto& active = doc.profiles[doc.active];
    if (active.empty() && !main_favorites.empty()) {
        active = main_favorites;
        std::sort(active.begin(), active.end());
    }
    return doc;
}

// ---- history ----

json channel_copy(const Channel& channel) {
    json attrs = json::object();
    // Attributes are copied in attr_at order; a later repeated key overwrites an earlier one.
    for (std::size_t i = 0; i < channel.attr_count(); ++i) {
        const Attr a = channel.attr_at(i);
        attrs[std::string(a.key)] = std::string(a.value);
    }
    return json{{"name", std::string(channel.name())},
                {"group", std::string(channel.group())},
                {"logo", std::string(channel.logo())},
                {"url", std::string(channel.url())},
                {"attrs", std::move(attrs)}};
}

json HistoryEntry::to_json() const {
    return json{{"channel", channel},           {"last_played", last_played}, {"play_count", play_count},
                {"type", type},                 {"position_ms", position_ms}, {"length_ms", length_ms}};
}

// Each field falls back on its default when absent or of the wrong type, and the channel is
// rebuilt from its five known keys only, so other keys in the stored channel are dropped; a value
// that is not an object gives a default entry.
HistoryEntry HistoryEntry::from_json(const json& value) {
    HistoryEntry e;
    if (!value.is_object()) return e;
    if (auto it = value.find("channel"); it != value.end() && it->is_object()) {
        const json& c = *it;
        e.channel = json{{"name", text_of(c, "name")}, {"group", text_of(c, "group")}, {"logo", text_of(c, "logo")},
                         {"url", text_of(c, "url")}, {"attrs", json::object()}};
        // Attribute values that are not strings are stored as their scalar text.
        if (auto a = c.find("attrs"); a != c.end() && a->is_object())
            for (const auto& [k, v] : a->items()) e.channel["attrs"][k] = v.is_string() ? v.get<std::string>()
                                                                                         : pytext::json_scalar_text(v);
    } else {
        // Without a channel object the entry still gets the full channel shape, taken from an
        // empty Channel.
        e.channel = channel_copy(Channel());
    }
    if (auto it = value.find("last_played"); it != value.end() && it->is_number()) {
        const double v = it->get<double>();
        // last_played may be any finite number; a non-finite one becomes 0.
        e.last_played = std::isfinite(v) ? v : 0;
    }
    e.play_count = non_negative(value, "play_count");
    if (auto it = value.find("type"); it != value.end() && it->is_string()) e.type = it->get<std::string>();
    e.position_ms = non_negative(value, "position_ms");
    e.length_ms = non_negative(value, "length_ms");
    return e;
}

Channel HistoryEntry::record() const {
    // A stored channel that Channel::from_json rejects by throwing gives an empty Channel, so
    // filters and views never meet the exception.
    try {
        return Channel::from_json(channel);
    } catch (...) {
        return Channel();
    }
}

// A profile whose value is not an object still gets an empty table; entries that are not objects
// are skipped.
std::map<std::string, std::shared_ptr<HistoryTable>> history_from_json(const json& data) {
    std::map<std::string, std::shared_ptr<HistoryTable>> out;
    if (!data.is_object()) return out;
    for (const auto& [profile, entries] : data.items()) {
        auto table = std::make_shared<HistoryTable>();
        if (entries.is_object())
            for (const auto& [url, value] : entries.items())
                if (value.is_object()) table->emplace(url, std::make_shared<const HistoryEntry>(HistoryEntry::from_json(value)));
        out.emplace(profile, std::move(table));
    }
    return out;
}

json history_to_json(const HistorySnapshot& snapshot) {
    json out = json::object();
    for (const auto& [profile, table] : snapshot) {
        json entries = json::object();
        for (const auto& [url, entry] : *table) entries[url] = entry->to_json();
        out[profile] = std::move(entries);
    }
    return out;
}

// Same rules as history_from_json for the plain json type, whose objects come in sorted key order,
// so emplace_hint at end() is the cheap insert when the table keeps that order too.
std::map<std::string, std::shared_ptr<HistoryTable>> history_from_plain(const nlohmann::json& data) {
    std::map<std::string, std::shared_ptr<HistoryTable>> out;
    if (!data.is_object()) return out;
    for (const auto& [profile, entries] : data.items()) {
        auto table = std::make_shared<HistoryTable>();
        if (entries.is_object())
            for (const auto& [url, value] : entries.items())
                if (value.is_object())
                    table->emplace_hint(table->end(), url,
                                        std::make_shared<const HistoryEntry>(HistoryEntry::from_json(json(value))));
        out.emplace(profile, std::move(table));
    }
    return out;
}

std::string history_text(const HistorySnapshot& snapshot) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [profile, table] : snapshot) {
        nlohmann::json entries = nlohmann::json::object();
        for (const auto& [url, entry] : *table) entries.emplace(url, nlohmann::json(entry->to_json()));
        out.emplace(profile, std::move(entries));
    }
    // Dumped with two-space indentation; error_handler_t::replace puts a replacement character for
    // invalid UTF-8 in names or addresses instead of throwing, so one bad byte cannot stop a save.
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only films and episodes resume, and only past 30 s and before 95% of the length, while an
// unknown length of 0 still resumes. With a length of 600000 ms, position 570000 is exactly 95%
// and is not offered, but 569999 is.
bool continues(const HistoryEntry& e) {
    if (e.type != "movie" && e.type != "series") return false;
    if (e.position_ms <= 30'000) return false;
    return e.length_ms <= 0 || static_cast<double>(e.position_ms) < 0.95 * static_cast<double>(e.length_ms);
}

std::vector<EntryPtr> continue_entries(const HistoryTable& table, const HiddenFn& hidden) {
    std::vector<EntryPtr> out;
    // hidden runs only on entries that already qualify, so the record rebuild is skipped for the
    // rest.
    for (const auto& [url, entry] : table)
        if (continues(*entry) && (!hidden || !hidden(entry->record()))) out.push_back(entry);
    newest_first(out);
    return out;
}

std::vector<EntryPtr> recent_entries(const HistoryTable& table, const HiddenFn& hidden) {
    auto out = visible_entries(table, hidden);
    newest_first(out);
    return out;
}

std::vector<EntryPtr> most_watched_entries(const HistoryTable& table, const HiddenFn& hidden) {
    auto out = visible_entries(table, hidden);
    // Ties in play_count keep the table's iteration order.
    std::stable_sort(out.begin(), out.end(),
                     [](const EntryPtr& a, const EntryPtr& b) { return a->play_count > b->play_count; });
    return out;
}

// ---- parental ----

Parental::Parental(std::filesystem::path file) : file_(std::move(file)) {
    // A missing or malformed file leaves every field at its default.
    const json data = storage::load_json(file_, json::object());
    if (data.is_object()) {
        if (auto it = data.find("pin_hash"); it != data.end() && it->is_string()) pin_hash = it->get<std::string>();
        if (auto it = data.find("hidden_groups"); it != data.end())
            for (auto& g : strings_of(*it)) hidden_groups.insert(g.empty() ? std::string(kNoGroupKey) : g);
        if (auto it = data.find("blocked_channels"); it != data.end())
            for (auto& u : strings_of(*it)) blocked_channels.insert(std::move(u));
    }
    refresh_cache();
}

// Lookups read only the caches, so this must run after any change to hidden_groups or
// blocked_channels; each call bumps generation_.
void Parental::refresh_cache() {
    groups_cache_ = StringSet(hidden_groups.begin(), hidden_groups.end());
    blocked_cache_ = StringSet(blocked_channels.begin(), blocked_channels.end());
    ++generation_;
}

bool Parental::is_listed(const Channel& channel) const {
    // Checks the lists whatever the lock state; the empty() tests skip the lookup when a list is
    // empty.
    if (!blocked_cache_.empty() && blocked_cache_.find(channel.url()) != blocked_cache_.end()) return true;
    return !groups_cache_.empty() && groups_cache_.find(group_key(channel)) != groups_cache_.end();
}

bool Parental::is_group_hidden(std::string_view group) const {
    // False whenever the lock is inactive, even for a listed group.
    if (!lock_active() || groups_cache_.empty()) return false;
    return groups_cache_.find(group.empty() ? kNoGroupKey : group) != groups_cache_.end();
}

bool Parental::is_channel_hidden(const Channel& channel) const { return lock_active() && is_listed(channel); }

// Returns nullopt on success, or the error text after logging it; each set is written as an array
// in its iteration order.
std::optional<std::string> Parental::save() const {
    try {
        storage::save_json(file_, json{{"pin_hash", pin_hash},
                                       {"hidden_groups", std::vector<std::string>(hidden_groups.begin(), hidden_groups.end())},
                                       {"blocked_channels",
                                        std::vector<std::string>(blocked_channels.begin(), blocked_channels.end())}});
        return std::nullopt;
    } catch (const std::exception& e) {
        app_log::warning("Nao foi possivel salvar " + file_.filename().string() + ": " + e.what());
        return std::string(e.what());
    }
}

// ---- PIN attempts ----

PinAttempts::PinAttempts(std::filesystem::path file) : file_(std::move(file)) {
    const json data = storage::load_json(file_, json::object());
    if (!data.is_object()) return;
    // Failures are capped at 1000 so the count fits an int.
    failures_ = static_cast<int>(std::min<std::int64_t>(non_negative(data, "failures"), 1000));
    until_ms_ = non_negative(data, "locked_until_ms");
}

qint64 PinAttempts::wait_seconds(qint64 now_ms) const {
    if (failures_ < kFreeTries || until_ms_ <= now_ms) return 0;
    // A clock set back never makes the wait longer than the longest one.
    const qint64 left = std::min<qint64>(until_ms_ - now_ms, kMaxWaitS * 1000);
    // Rounds the remaining time up: 1500 ms left gives 2 s.
    return (left + 999) / 1000;
}

void PinAttempts::failed(qint64 now_ms) {
    ++failures_;
    // Failures below kFreeTries cost nothing. From the kFreeTries-th failure the wait starts at
    // kFirstWaitS and doubles for each further failure, capped at kMaxWaitS, so kFreeTries + 2
    // failures wait kFirstWaitS * 4 when that stays under the cap.
    if (failures_ >= kFreeTries) {
        qint64 wait = kFirstWaitS;
        for (int i = kFreeTries; i < failures_ && wait < kMaxWaitS; ++i) wait *= 2;
        until_ms_ = now_ms + std::min(wait, kMaxWaitS) * 1000;
    }
    // Every failure is saved at once, so a restart does not clear the count or the wait.
    save();
}

void PinAttempts::succeeded() {
    // Skips the write when nothing is recorded.
    if (failures_ == 0 && until_ms_ == 0) return;
    failures_ = 0;
    until_ms_ = 0;
    save();
}

// Write failures are only logged; the counts in memory stay as they are.
void PinAttempts::save() const {
    try {
        storage::save_json(file_, json{{"failures", failures_}, {"locked_until_ms", until_ms_}});
    } catch (const std::exception& e) {
        app_log::warning("Nao foi possivel salvar " + file_.filename().string() + ": " + e.what());
    }
}

// ---- folders ----

Collections collections_from_json(const json& data) {
    Collections out;
    if (data.is_object())
        for (const auto& [name, urls] : data.items()) {
            std::vector<std::string> members;
            // Each folder keeps the first occurrence of each address in stored order; the
            // duplicate check is a linear search per member.
            for (auto& u : strings_of(urls))
                if (std::find(members.begin(), members.end(), u) == members.end()) members.push_back(std::move(u));
            out[name] = std::move(members);
        }
    return out;
}

json collections_to_json(const Collections& collections) {
    json out = json::object();
    for (const auto& [name, urls] : collections) out[name] = urls;
    return out;
}

// ---- search ----

std::string normalise(std::string_view text) {
    // Strips, lower-cases and turns each run of blank code points into one space, as the content
    // classifier does.
    const std::string lowered = pytext::lower(pytext::strip(text));
    std::string out;
    out.reserve(lowered.size());
    bool space = false;
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        const std::size_t at = pos;
        const char32_t cp = pytext::next_code_point(lowered, pos);
        if (pytext::is_space(cp)) {
            space = true;
            continue;
        }
        if (space) out += ' ';
        space = false;
        out.append(lowered, at, pos - at);
    }
    return out;
}

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Space, tab through carriage return (9 to 13) and the separators 0x1C to 0x1F count as blanks.
bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

// normalise(a + " " + b) for ASCII texts, into a reused buffer (a keystroke scans every record).
void ascii_normalise_joined(std::string& out, std::string_view a, std::string_view b) {
    out.clear();
    bool blank = false;
    auto feed = [&](std::string_view s) {
        for (unsigned char c : s) {
            if (ascii_space(c)) {
                // blank is set only once something was written, so leading blanks are dropped, and
                // trailing ones add nothing because a space is written only before the next kept
                // byte.
                blank = !out.empty();
                continue;
            }
            if (blank) out += ' ';
            blank = false;
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    };
    feed(a);
    // Puts one space between the texts unless a gave nothing: "Globo " and " News" give "globo
    // news".
    blank = !out.empty();
    feed(b);
}

}  // namespace

std::vector<std::size_t> search_channels(const std::vector<Channel>& channels, std::string_view text,
                                         const HiddenFn& hidden, std::size_t cap) {
    std::vector<std::size_t> rows;
    const std::string query = normalise(text);
    // A query shorter than 2 by pytext::length returns no rows.
    if (pytext::length(query) < 2) return rows;
    std::string joined, folded;
    // Stops at cap matches, so rows holds at most cap indexes, in channel order.
    for (std::size_t i = 0; i < channels.size() && rows.size() < cap; ++i) {
        const Channel& c = channels[i];
        // All-ASCII records take the allocation-free path; the others go through normalise.
        if (is_ascii(c.name()) && is_ascii(c.group())) {
            ascii_normalise_joined(folded, c.name(), c.group());
        } else {
            joined.assign(c.name());
            joined += ' ';
            joined.append(c.group());
            folded = normalise(joined);
        }
        if (folded.find(query) == std::string::npos) continue;
        // hidden runs only on records whose text matched.
        if (hidden && hidden(c)) continue;
        rows.push_back(i);
    }
    return rows;
}

// ---- TMDb ----

std::string tmdb_title(std::string_view name) {
    // Removes one trailing year from 1900 to 2099 in parentheses, with the blanks around it:
    // "Filme (2019)" gives "Filme", while "Filme (2019) extra" is kept.
    static const std::regex year(R"(\s*\((19|20)\d\d\)\s*$)");
    const std::string s(name);
    return std::string(pytext::strip(std::regex_replace(s, year, "")));
}

std::string tmdb_search_url(const TmdbEndpoints& ends, std::string_view key, std::string_view title) {
    // The key and the title are percent-encoded as UTF-8 so blanks and "&" cannot break the query.
    auto enc = [](std::string_view v) {
        return QUrl::toPercentEncoding(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()))).toStdString();
    };
    return ends.api_base + "/3/search/multi?api_key=" + enc(key) + "&query=" + enc(title) + "&language=pt-BR";
}

std::string tmdb_poster_url(const TmdbEndpoints& ends, std::string_view poster_path) {
    // poster_path is appended unchanged after the w500 size segment.
    return ends.image_base + "/t/p/w500" + std::string(poster_path);
}

TmdbResult parse_tmdb_reply(std::string_view body, std::string_view title) {
    // Parsing itself does not throw; a reply without a results list throws runtime_error, while an
    // empty list or a first result that is not an object gives found false.
    const json reply = json::parse(body.begin(), body.end(), nullptr, false);
    if (!reply.is_object() || !reply.contains("results") || !reply["results"].is_array())
        throw std::runtime_error("Resposta do TMDb sem lista de resultados.");
    const json& results = reply["results"];
    TmdbResult r;
    if (results.empty() || !results[0].is_object()) return r;
    // Only the first result is used.
    const json& first = results[0];
    auto str = [&](const char* key) {
        auto it = first.find(key);
        if (it == first.end() || it->is_null()) return std::string();
        return it->is_string() ? it->get<std::string>() : pytext::json_scalar_text(*it);
    };
    // Films carry title and release_date, series carry name and first_air_date; the title passed
    // in is the last fallback for the name.
    std::string name = str("title");
    if (name.empty()) name = str("name");
    if (name.empty()) name = std::string(title);
    std::string date = str("release_date");
    if (date.empty()) date = str("first_air_date");
    std::string overview = str("overview");
    if (overview.empty()) overview = "Sem sinopse.";
    r.found = true;
    // vote_average arrives as a number and becomes text through str's scalar path.
    r.text = "TMDb\nTítulo: " + name + "\nData: " + date + "\nAvaliação: " + str("vote_average") + "\n\n" + overview;
    r.poster_path = str("poster_path");
    return r;
}

}  // namespace zelvo::profiles
