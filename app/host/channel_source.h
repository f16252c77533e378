#pragma once
// The loaded list, what the user sees of it, and the user's favourites and saved lists.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/logos.h"

namespace zelvo {
class FavoritesStore;
class PlaylistStore;
class SettingsStore;
}  // namespace zelvo

namespace zelvo::host {

class ChannelSource {
public:
    virtual ~ChannelSource() = default;
    using ChannelList = std::shared_ptr<const std::vector<Channel>>;

    // The list on screen (null before the first load); shared, never copied.
    virtual ChannelList channels() const = 0;
    virtual const GroupCounts& group_counts() const = 0;
    // Indices into channels() of the rows of the channels page; nullopt while another page shows.
    virtual std::optional<std::vector<std::size_t>> visible_rows() const = 0;
    virtual std::shared_ptr<const Channel> selected_channel() const = 0;
    // The current list as indices into channels(), in display order: the favourites page's rows
    // while it shows, else the channels page's (which keeps the last group while the group
    // overview shows).
    virtual std::vector<std::size_t> current_list_rows() const = 0;
    // The position in current_list_rows() of that list's selection; -1 for none.
    virtual int current_list_selection() const = 0;
    // Selects (and scrolls to) that position of the current list; nothing plays.
    virtual void select_in_current_list(std::size_t position) = 0;

    virtual FavoritesStore& favorites() = 0;
    virtual PlaylistStore& playlists() = 0;
    // The settings map (settings.json) the window reads and writes.
    virtual SettingsStore& settings() = 0;

    // A short text shown before a row's name ("⚠ "); empty for none. Contributions are asked in
    // registration order and their texts joined.
    using RowBadge = std::function<QString(const Channel&)>;
    virtual void add_row_badge(RowBadge badge) = 0;
    // A row is shown only when every filter keeps it.
    using RowFilter = std::function<bool(const Channel&)>;
    virtual void add_row_filter(RowFilter filter) = 0;
    // What every row filter says of a channel (views of the list leave out what it would).
    virtual bool keeps(const Channel& channel) const = 0;
    // Badges or filters answer differently now: repaint or refilter.
    virtual void refresh_rows() = 0;
    // Whether any row filter is registered (views can skip asking keeps() for every record).
    virtual bool has_row_filters() const = 0;
    // A group (by its list key, "Sem grupo" for none) is listed only when every filter keeps it;
    // its channels still pass the row filters on their own.
    using GroupFilter = std::function<bool(std::string_view group_key)>;
    virtual void add_group_filter(GroupFilter filter) = 0;
    virtual bool keeps_group(std::string_view group_key) const = 0;

    // The picture-in-picture's favourites (pip_favorites.json) and its own list: null until
    // loaded; load_pip_list() loads it behind the loading overlay, HostEvents tells the outcome.
    virtual FavoritesStore& pip_favorites() = 0;
    virtual ChannelList pip_channels() const = 0;
    virtual void load_pip_list() = 0;
    // The loading overlay is on screen.
    virtual bool loading_shown() const = 0;

    // What the records' picture references (logos, posters) resolve against.
    virtual logos::Origin logo_origin() const = 0;

    // The user's arrangement, applied whenever the window fills its groups page (which groups, in
    // what order, under what label) and its favourites list (row order). A later one replaces it.
    struct ListArrangement {
        std::function<std::vector<std::string>(std::vector<std::string> groups)> order_groups;
        std::function<QString(const std::string& group)> group_label;
        std::function<std::vector<std::size_t>(std::vector<std::size_t> favorite_rows)> sort_favorites;
    };
    virtual void set_list_arrangement(ListArrangement arrangement) = 0;
    // Fills the groups page and the favourites list again (the arrangement changed).
    virtual void refill_lists() = 0;

    // A list that is no saved list (a provider's import) becomes the loaded list: group counts and
    // URL index rebuilt, the group overview shown, the favourites count refreshed, list_delivered
    // emitted. token: main_list_token() taken when the work began; a list chosen since wins and
    // nothing changes (false).
    virtual std::uint64_t main_list_token() const = 0;
    virtual bool show_unsaved_list(ChannelList list, std::uint64_t token) = 0;
};

}  // namespace zelvo::host
