#pragma once
// The loaded list, what the user sees of it, and the user's favourites and saved lists.
#include <QString>
#include <cstddef>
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

    // What the records' picture references (logos, posters) resolve against.
    virtual logos::Origin logo_origin() const = 0;
};

}  // namespace zelvo::host
