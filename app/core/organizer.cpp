/*
 * Keeps the user's arrangement of groups and favourites: their saved order, hidden groups and
 * display aliases. from_settings and to_settings move an Arrangement in and out of the settings
 * object r33, and save_form builds one from the editor's rows. order_groups and sort_favorites
 * apply an Arrangement to the groups and favourite rows of a list. Both sorts go first by place in
 * the saved order, then by case-folded label, and keep the input order for full ties.
 */
#include "core/organizer.h"

#include <algorithm>
#include <numeric>

namespace zelvo::organizer {

namespace {

// A missing key, a non-object r33 or a non-array value gives an empty list; non-string entries are
// skipped.
std::vector<std::string> strings_of(const json& r33, const char* key) {
    std::vector<std::string> out;
    const auto it = r33.is_object() ? r33.find(key) : r33.end();
    if (it == r33.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

std::unordered_map<std::string, std::size_t> positions(const std::vector<std::string>& order) {
    std::unordered_map<std::string, std::size_t> pos;
    pos.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) pos.emplace(order[i], i);  // first place wins
    return pos;
}

std::size_t position_in(const std::unordered_map<std::string, std::size_t>& pos, const std::string& key) {
    const auto it = pos.find(key);
    // Every unlisted key gets the same kUnplaced position, so among unlisted keys only the label
    // decides.
    return it == pos.end() ? kUnplaced : it->second;
}

QString folded(std::string_view text) {
    // Lower-cased through Qt, so non-ASCII letters fold too; QString comparison then orders by
    // UTF-16 code units.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

}  // namespace

Arrangement from_settings(const json& r33) {
    Arrangement a;
    a.group_order = strings_of(r33, "group_order");
    for (auto& g : strings_of(r33, "group_hidden")) a.group_hidden.insert(std::move(g));
    a.favorites_order = strings_of(r33, "favorites_order");
    if (r33.is_object()) {
        const auto it = r33.find("group_alias");
        // A group_alias that is not an object is ignored, and entries whose value is not a string
        // are dropped.
        if (it != r33.end() && it->is_object())
            for (auto entry = it->begin(); entry != it->end(); ++entry)
                if (entry.value().is_string()) a.group_alias[entry.key()] = entry.value().get<std::string>();
    }
    return a;
}

void to_settings(const Arrangement& a, json& r33) {
    // Only the four keys below are replaced; any other keys of r33 are kept.
    if (!r33.is_object()) r33 = json::object();
    r33["group_order"] = a.group_order;
    json alias = json::object();
    // In group order so the file reads like the list.
    for (const auto& g : a.group_order)
        if (const auto it = a.group_alias.find(g); it != a.group_alias.end()) alias[g] = it->second;
    // Aliases of groups that are not in group_order are added after the ordered ones.
    for (const auto& [g, label] : a.group_alias)
        if (!alias.contains(g)) alias[g] = label;
    r33["group_alias"] = std::move(alias);
    json hidden = json::array();
    // Hidden groups are written in group_order order first, then any hidden group not in it, each
    // once.
    for (const auto& g : a.group_order)
        if (a.group_hidden.count(g)) hidden.push_back(g);
    for (const auto& g : a.group_hidden)
        if (std::find(hidden.begin(), hidden.end(), g) == hidden.end()) hidden.push_back(g);
    r33["group_hidden"] = std::move(hidden);
    r33["favorites_order"] = a.favorites_order;
}

std::string group_label(const Arrangement& a, const std::string& group) {
    const auto it = a.group_alias.find(group);
    return it == a.group_alias.end() ? group : it->second;
}

std::vector<std::string> order_groups(const Arrangement& a, std::vector<std::string> groups, bool keep_hidden) {
    // Hidden groups are removed before sorting unless the caller asks to keep them.
    if (!keep_hidden)
        groups.erase(std::remove_if(groups.begin(), groups.end(), [&](const std::string& g) { return a.group_hidden.count(g) != 0; }),
                     groups.end());
    const auto pos = positions(a.group_order);
    struct Key {
        std::size_t pos;
        QString label;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        keys.push_back({position_in(pos, groups[i]), folded(group_label(a, groups[i])), i});
    // Example: group_order [News, Kids] puts News before Kids; unlisted Sports and Movies share
    // one position and come out as Movies, Sports.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
        if (x.pos != y.pos) return x.pos < y.pos;
        return x.label < y.label;
    });
    std::vector<std::string> out;
    out.reserve(groups.size());
    // index maps each sorted key back to its group, which is moved out of the input vector.
    for (const auto& k : keys) out.push_back(std::move(groups[k.index]));
    return out;
}

std::vector<std::size_t> sort_favorites(const Arrangement& a, const std::vector<Channel>& channels,
                                        std::vector<std::size_t> rows) {
    const auto pos = positions(a.favorites_order);
    struct Key {
        std::size_t pos;
        QString name;
        std::size_t row;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    // Each row must index channels; its keys are the channel's url position in favorites_order and
    // its lower-cased name.
    for (std::size_t r : rows)
        keys.push_back({position_in(pos, std::string(channels[r].url())), folded(channels[r].name()), r});
    std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
        if (x.pos != y.pos) return x.pos < y.pos;
        return x.name < y.name;
    });
    // The sorted rows are written back into the same vector.
    for (std::size_t i = 0; i < keys.size(); ++i) rows[i] = keys[i].row;
    return rows;
}

Arrangement save_form(const std::vector<GroupRow>& rows, std::vector<std::string> favorite_urls) {
    Arrangement a;
    for (const auto& row : rows) {
        a.group_order.push_back(row.group);
        // The shown text becomes an alias only when it is non-empty after trimming and differs
        // from the group, so clearing the text drops the alias.
        const std::string shown = row.text.trimmed().toStdString();
        if (!shown.empty() && shown != row.group) a.group_alias[row.group] = shown;
        // A row that is not shown is hidden but keeps its place in group_order.
        if (!row.shown) a.group_hidden.insert(row.group);
    }
    a.favorites_order = std::move(favorite_urls);
    return a;
}

}  // namespace zelvo::organizer
