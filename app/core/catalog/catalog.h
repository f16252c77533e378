#pragma once
// Films and series of a loaded list: which records are which, how episodes group into series, and
// the categories, filter, pages and columns of the poster grid. Shared by the catalogue window,
// zelvo-tool and the tests; nothing here touches widgets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"

namespace zelvo::catalog {

enum class Kind { Movies, Series, Other };
std::string_view kind_name(Kind kind);  // "movies", "series", "other"

Kind classify(const Channel& record);

struct EpisodeSplit {
    std::string title;
    std::optional<int> season;
    std::optional<int> episode;
};
// Title, season and episode from an episode's name ("Show S01E02", "Show - 1x03").
EpisodeSplit split_episode(std::string_view name);

enum class Mode { Movies, Series };

struct Episode {
    std::uint32_t record = 0;  // index into the list
    std::optional<int> season;
    std::optional<int> episode;
};

// A film or a series. Category and logo are views into the list's records (the catalogue keeps the
// list alive).
struct Item {
    std::string display_title;
    std::string_view category;
    std::string_view logo;
    std::uint32_t record = 0;        // the film, or the series' first episode seen
    std::vector<Episode> episodes;   // series only, in watching order
    std::string title_lower;
    std::string category_lower;
};

struct Catalog {
    ChannelList list;
    Mode mode = Mode::Movies;
    std::vector<Item> items;
    std::vector<std::string> categories;  // sorted; "Todos" is not among them
};

// Items of the mode from the records not hidden (hidden: one flag per record, or null for none).
Catalog prepare(ChannelList list, Mode mode, const std::vector<char>* hidden = nullptr);

// Distinct trimmed categories, release groups first in film mode, then accent-free lower-case order.
std::vector<std::string> categories_of(const std::vector<Item>& items, Mode mode);
std::string strip_accents(std::string_view text);

// Indices of the items in the category (empty: all) whose title or category contains the query.
std::vector<std::size_t> filter(const std::vector<Item>& items, std::string_view category, std::string_view query);

inline constexpr int kPageSize = 60;
inline constexpr int kCardWidth = 164;
inline constexpr int kCardHeight = 250;
inline constexpr int kPosterWidth = 148;
inline constexpr int kPosterHeight = 184;
inline constexpr std::int64_t kPosterMaxBytes = 8LL << 20;

int max_page(std::size_t count);
// "2 / 2   •   61"
std::string pager_text(int page, std::size_t count);
// Cards across for a grid viewport width (<= 0 when not known yet, then the window's width counts).
int columns_for(int viewport_width, int window_width, int horizontal_spacing = 12);
// Height of a category row that wraps its whole name.
int category_row_height(std::string_view name);
// "S01E02  •  name", or the name alone (default "Episódio") when season or episode is unknown.
std::string episode_label(std::string_view name, const std::optional<int>& season, const std::optional<int>& episode);
// Number of distinct known seasons of a series.
std::size_t season_count(const Item& item);

}  // namespace zelvo::catalog
