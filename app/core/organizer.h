#pragma once
// The user's arrangement of the lists: group order, names shown instead of group names, groups left
// out of the groups page (a display choice, not parental control) and the order of favourites.
#include <QString>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/channel.h"
#include "core/storage.h"

namespace zelvo::organizer {

// Position of anything the user never placed.
inline constexpr std::size_t kUnplaced = 1'000'000;

struct Arrangement {
    std::vector<std::string> group_order;
    std::unordered_map<std::string, std::string> group_alias;
    std::unordered_set<std::string> group_hidden;
    std::vector<std::string> favorites_order;
};

// From the keys of r33_settings.json; values of the wrong type count as absent.
Arrangement from_settings(const json& r33);
// Writes the four keys into the map, leaving every other key as it is.
void to_settings(const Arrangement& a, json& r33);

// The alias, or the group itself.
std::string group_label(const Arrangement& a, const std::string& group);
// Hidden groups dropped (unless keep_hidden), then by position in group_order, then by the
// lower-cased label.
std::vector<std::string> order_groups(const Arrangement& a, std::vector<std::string> groups, bool keep_hidden = false);
// Indices into channels, by the position of their address in favorites_order, then lower-cased name.
std::vector<std::size_t> sort_favorites(const Arrangement& a, const std::vector<Channel>& channels,
                                        std::vector<std::size_t> rows);

// One row of the organizer's groups list as the user left it.
struct GroupRow {
    std::string group;
    QString text;
    bool shown = true;
};
// What "Salvar" stores: every group in row order, an alias for a trimmed text that is not blank and
// differs from the group, the unticked groups, the favourites in their order.
Arrangement save_form(const std::vector<GroupRow>& rows, std::vector<std::string> favorite_urls);

}  // namespace zelvo::organizer
