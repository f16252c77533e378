/*
 * Implements the picture-in-picture rules as free functions over channel lists, settings JSON and
 * Qt geometry, with no widget state. The selector runs eligible_rows first, and its index list
 * then feeds group_rows, filter_rows and favorite_count. Every result is an index into the same
 * list, so the list must not change between these calls. Sizing goes stored_size, then
 * maximum_size, then initial_size. During a drag, edges_at picks the edges a press grabs and
 * resized computes each step from the geometry at the press.
 */
#include "core/pip/pip_rules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/playlists.h"
#include "core/pytext.h"

namespace zelvo::pip {
namespace {

// Builds the QString from pointer and length, so a view that is not null-terminated still converts
// correctly.
QString qv(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Lower-cased UTF-8 containment; ASCII names skip the Unicode lower-casing.
bool contains_lower(std::string_view text, const std::string& query) {
    // An empty query matches every text. The query arrives already lower-cased from filter_rows,
    // so only the text is lowered here.
    if (query.empty()) return true;
    // Pure-ASCII text takes the cheaper byte-wise lowering; any byte at or above 0x80 sends the
    // whole text through the Unicode lowering.
    const bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
    const std::string lowered = ascii ? pytext::ascii_lower(text) : pytext::lower(text);
    return lowered.find(query) != std::string::npos;
}

}  // namespace

bool dedicated_enabled(const nlohmann::ordered_json& settings) {
    const auto s = playlists::read_playlist_settings(settings);
    // Both conditions are needed: the flag with a blank or whitespace-only address leaves the main
    // list as the source.
    return s.pip_use_dedicated && !pytext::strip(s.pip_playlist_url).empty();
}

QString source_name(const nlohmann::ordered_json& settings) {
    const auto s = playlists::read_playlist_settings(settings);
    // The label follows the same test that picks the source, so the shown name and the list
    // actually used never disagree.
    if (dedicated_enabled(settings))
        return s.pip_playlist_name.empty() ? QStringLiteral("Lista PiP") : QString::fromStdString(s.pip_playlist_name);
    return s.active_playlist_name.empty() ? QStringLiteral("Lista principal")
                                          : QString::fromStdString(s.active_playlist_name);
}

std::vector<std::size_t> eligible_rows(const std::vector<Channel>& list, std::string_view main_url,
                                       const Keeps& keeps) {
    std::vector<std::size_t> rows;
    rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Channel& c = list[i];
        // Channels without an address are skipped, and so is the one already playing on the main
        // screen; an empty main_url turns that second check off.
        if (c.url().empty() || (!main_url.empty() && c.url() == main_url)) continue;
        // An empty Keeps function keeps every channel.
        if (keeps && !keeps(c)) continue;
        rows.push_back(i);
    }
    return rows;
}

std::vector<std::pair<QString, std::int64_t>> group_rows(const std::vector<Channel>& list,
                                                         const std::vector<std::size_t>& rows) {
    std::vector<std::pair<std::string_view, std::int64_t>> order;
    std::map<std::string_view, std::size_t> seen;
    for (std::size_t r : rows) {
        const std::string_view key = group_key(list[r]);
        // seen maps each key to its slot in order, so counting takes one pass and order keeps
        // first appearance.
        auto [it, fresh] = seen.emplace(key, order.size());
        if (fresh) order.emplace_back(key, 0);
        ++order[it->second].second;
    }
    std::vector<std::pair<QString, std::int64_t>> groups;
    groups.reserve(order.size());
    for (const auto& [key, n] : order) groups.emplace_back(qv(key), n);
    // Stable, so keys equal apart from case keep first-appearance order. Example: keys b, A, b, a
    // give [(b,2),(A,1),(a,1)], sorted to [(A,1),(a,1),(b,2)].
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    return groups;
}

std::vector<std::size_t> filter_rows(const std::vector<Channel>& list, const std::vector<std::size_t>& rows,
                                     const QString& group, const QString& query, const IsFavorite& favorite_only) {
    // The query is trimmed and lower-cased once here. An empty group string means all groups, and
    // an empty favourite function turns that filter off.
    const std::string q = query.trimmed().toLower().toStdString();
    const std::string g = group.toStdString();
    std::vector<std::size_t> out;
    for (std::size_t r : rows) {
        const Channel& c = list[r];
        if (!g.empty() && group_key(c) != g) continue;
        if (favorite_only && !favorite_only(c.url())) continue;
        // A row passes when the query occurs in either its name or its group.
        if (!contains_lower(c.name(), q) && !contains_lower(c.group(), q)) continue;
        out.push_back(r);
    }
    return out;
}

std::size_t favorite_count(const std::vector<Channel>& list, const std::vector<std::size_t>& rows,
                           const IsFavorite& is_favorite) {
    // Without a favourite test there is nothing to count.
    if (!is_favorite) return 0;
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](std::size_t r) { return is_favorite(list[r].url()); }));
}

QString row_text(const Channel& channel, bool favorite) {
    // Blank names and groups get placeholder text, so every row shows two lines.
    const QString name = channel.name().empty() ? QStringLiteral("Canal") : qv(channel.name());
    const QString group = channel.group().empty() ? QStringLiteral("Sem grupo") : qv(channel.group());
    return (favorite ? QStringLiteral("★ ") : QString()) + name + QLatin1Char('\n') + group;
}

// Walks the corners anticlockwise and back to TopRight. The return after the switch covers a value
// outside the four enumerators.
Corner next_corner(Corner corner) {
    switch (corner) {
    case Corner::TopRight: return Corner::TopLeft;
    case Corner::TopLeft: return Corner::BottomLeft;
    case Corner::BottomLeft: return Corner::BottomRight;
    case Corner::BottomRight: return Corner::TopRight;
    }
    return Corner::TopRight;
}

QPoint corner_position(const QRect& frame, const QSize& pip, Corner corner) {
    // Example: frame (0,0,1280,720) and PiP 390x260 give right 872, bottom 442, left 18, top 18.
    const int right = frame.x() + frame.width() - pip.width() - kCornerMargin;
    const int bottom = frame.y() + frame.height() - pip.height() - kCornerMargin;
    const int left = frame.x() + kCornerMargin;
    const int top = frame.y() + kCornerMargin;
    switch (corner) {
    case Corner::TopRight: return {right, top};
    case Corner::TopLeft: return {left, top};
    case Corner::BottomLeft: return {left, bottom};
    case Corner::BottomRight: return {right, bottom};
    }
    return {right, top};
}

QSize maximum_size(const QSize& available) {
    // Example: 1920x1040 available gives 1536x832; 300x200 gives 240x160, raised to 320x215.
    return QSize(std::max(kMinimumSize.width(), static_cast<int>(available.width() * 0.8)),
                 std::max(kMinimumSize.height(), static_cast<int>(available.height() * 0.8)));
}

std::optional<QSize> stored_size(const nlohmann::ordered_json& settings) {
    auto it = settings.find("pip_size");
    if (it == settings.end() || !it->is_array() || it->size() != 2) return std::nullopt;
    const auto& w = (*it)[0];
    const auto& h = (*it)[1];
    if (!w.is_number() || !h.is_number() || w.is_boolean() || h.is_boolean()) return std::nullopt;
    const double wd = w.get<double>(), hd = h.get<double>();
    // Non-finite values are refused. Negative and huge ones are clamped below, and initial_size
    // later raises them to the minimum.
    if (!std::isfinite(wd) || !std::isfinite(hd)) return std::nullopt;
    // Far past any screen: cut before converting, so the conversion stays defined.
    auto clamp = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 100000.0)); };
    return QSize(clamp(wd), clamp(hd));
}

QSize initial_size(const std::optional<QSize>& stored, const QSize& maximum) {
    QSize size = stored.value_or(kDefaultSize);
    size = size.expandedTo(kMinimumSize);
    // Expanding the maximum first keeps it at or above the minimum, so the result is never smaller
    // than kMinimumSize. Example: stored 2000x100 with maximum 1536x832 gives 2000x215, then
    // 1536x215.
    return size.boundedTo(maximum.expandedTo(kMinimumSize));
}

unsigned edges_at(const QPoint& pos, const QSize& size) {
    // Points outside the window grab nothing. Left wins over Right and Top over Bottom. Example
    // with 390x260: (3,100) gives Left; (385,255) gives Right|Bottom, since 385 >= 382 and 255 >=
    // 252.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) return NoEdge;
    unsigned edges = NoEdge;
    if (pos.x() < kEdgeZone) edges |= Left;
    else if (pos.x() >= size.width() - kEdgeZone) edges |= Right;
    if (pos.y() < kEdgeZone) edges |= Top;
    else if (pos.y() >= size.height() - kEdgeZone) edges |= Bottom;
    return edges;
}

std::optional<QRect> resized(const QRect& start, unsigned edges, const QPoint& delta) {
    // Works on edge coordinates rather than width, so a left or top drag moves that edge while the
    // opposite one stays put.
    int left = start.x(), top = start.y(), right = start.x() + start.width(), bottom = start.y() + start.height();
    if (edges & Left) left += delta.x();
    if (edges & Right) right += delta.x();
    if (edges & Top) top += delta.y();
    if (edges & Bottom) bottom += delta.y();
    const QRect next(left, top, right - left, bottom - top);
    // Example: start (100,100,390,260) with Left and delta (100,0) gives width 290, below 320, so
    // nullopt.
    if (next.width() < kMinimumSize.width() || next.height() < kMinimumSize.height()) return std::nullopt;
    return next;
}

}  // namespace zelvo::pip
