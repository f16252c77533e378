#pragma once
// Rules of the picture-in-picture without widgets: which channels the selector offers and how it
// filters them, where the window goes and how it resizes, and its stored size.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"

namespace zelvo::pip {

// ---- source and eligibility ----

// The dedicated list is used: pip_use_dedicated and a non-blank pip_playlist_url.
bool dedicated_enabled(const nlohmann::ordered_json& settings);
// pip_playlist_name (or "Lista PiP") for a dedicated list, else active_playlist_name (or
// "Lista principal").
QString source_name(const nlohmann::ordered_json& settings);

using Keeps = std::function<bool(const Channel&)>;

// Positions in the list of the channels the selector may offer: with a URL, not the main
// screen's URL, kept by the row filters (parental control).
std::vector<std::size_t> eligible_rows(const std::vector<Channel>& list, std::string_view main_url,
                                       const Keeps& keeps);

// Group key → count among the rows, case-insensitive alphabetical (stable), hidden groups out.
std::vector<std::pair<QString, std::int64_t>> group_rows(const std::vector<Channel>& list,
                                                         const std::vector<std::size_t>& rows);

using IsFavorite = std::function<bool(std::string_view url)>;

// The channels page: rows of the group ("" for all) whose lower-cased name or group contains the
// trimmed, lower-cased query; with a favourite test, only favourites.
std::vector<std::size_t> filter_rows(const std::vector<Channel>& list, const std::vector<std::size_t>& rows,
                                     const QString& group, const QString& query, const IsFavorite& favorite_only);

std::size_t favorite_count(const std::vector<Channel>& list, const std::vector<std::size_t>& rows,
                           const IsFavorite& is_favorite);

// "★ " for a favourite, the name (or "Canal"), a line break, the group (or "Sem grupo").
QString row_text(const Channel& channel, bool favorite);

// ---- placement ----

enum class Corner { TopRight, TopLeft, BottomLeft, BottomRight };
// The order "↗ Canto" walks.
Corner next_corner(Corner corner);
inline constexpr int kCornerMargin = 18;
// The PiP's top-left corner for its size inside the main window's frame.
QPoint corner_position(const QRect& frame, const QSize& pip, Corner corner);

// ---- size and resizing ----

inline constexpr QSize kDefaultSize{390, 260};
inline constexpr QSize kMinimumSize{320, 215};
inline constexpr int kEdgeZone = 8;

// 80 % of the screen's available area (never below the minimum).
QSize maximum_size(const QSize& available);
// pip_size when it is a list of two finite numbers.
std::optional<QSize> stored_size(const nlohmann::ordered_json& settings);
// The size the window opens at: stored (or default), raised to the minimum, cut to the maximum.
QSize initial_size(const std::optional<QSize>& stored, const QSize& maximum);

enum Edge : unsigned { NoEdge = 0, Left = 1, Right = 2, Top = 4, Bottom = 8 };
// The edges whose 8-pixel zone holds the point (window coordinates).
unsigned edges_at(const QPoint& pos, const QSize& size);
// The geometry after dragging these edges by delta from start; nullopt when smaller than the
// minimum (the window keeps its geometry then).
std::optional<QRect> resized(const QRect& start, unsigned edges, const QPoint& delta);
// Resizing from the left or top moves the window: it counts as placed by the user.
inline bool moves_origin(unsigned edges) { return (edges & (Left | Top)) != 0; }

}  // namespace zelvo::pip
