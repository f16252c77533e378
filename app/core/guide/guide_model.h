#pragma once
// The TV guide grid without widgets: matching list channels to guide channels once per guide and
// list, the rows a filter gives, the span, texts of the footer and the detail panel, coordinates,
// scrolling that keeps a programme in view and the moves of the keys. Times are epoch seconds;
// texts show local time.
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/epg/epg_index.h"

namespace zelvo::guide {

using ProgramList = epg::EpgIndex::ProgramList;
using epg::EpgProgram;

inline constexpr std::size_t kMaxRows = 3000;
inline constexpr double kMissingStopSeconds = 1800;

// A programme's end: its stop, or start + 30 min when the guide gave none.
inline double prog_end(const EpgProgram& p) { return p.stop > 0 ? p.stop : p.start + kMissingStopSeconds; }

// ---- texts -------------------------------------------------------------------------------
QString fmt_hm(double t);
// "Hoje, 05 mar"; now decides today, tomorrow and yesterday.
QString fmt_day(double t, double now);
QString fmt_dur(double seconds);
// The label of a half-hour mark on the ruler ("14:30", or "Seg 05 · 00:00" at midnight).
QString ruler_label(double t);
// Upper-case first characters of the first two words, "TV" when the name has no letter or digit.
QString initials(std::string_view name);

// ---- quality versions --------------------------------------------------------------------
std::string channel_base(std::string_view name);
int quality_rank(std::string_view name);
// The name without its bracket tags, trimmed; the name itself when nothing would be left.
std::string strip_bracket_tags(std::string_view name);
// Positions (into names) of the kept versions: per channel_base the lowest rank, the first on
// ties, in their own order.
std::vector<std::size_t> one_per_channel(const std::vector<std::string_view>& names);

// ---- matching ----------------------------------------------------------------------------
// Normalised guide channel id or display name → its programmes.
using NameIndex = std::unordered_map<std::string, const ProgramList*>;
NameIndex build_epg_index(const epg::EpgIndex& index);
// The channel's programmes, null when the guide has none for it.
const ProgramList* channel_epg(const epg::EpgIndex& index, const NameIndex& names, const Channel& channel);

// Every list channel with guide data, in list order. Keeps the index and list it was built from
// alive, so a later identity check can never match a new object at a freed address.
class GuideChannels {
public:
    struct Item {
        std::size_t channel;  // position in list
        const ProgramList* progs;
    };
    GuideChannels(epg::EpgIndexPtr index, ChannelList list);

    const epg::EpgIndexPtr& index() const { return index_; }
    const ChannelList& list() const { return list_; }
    const std::vector<Item>& items() const { return items_; }
    // Item position of a list position, -1 for a channel without guide data.
    int item_of(std::size_t channel) const;
    bool built_from(const epg::EpgIndexPtr& index, const ChannelList& list) const {
        return index == index_ && list == list_;
    }
    // Normalised titles of a programme list, made once (window thread only).
    const std::vector<std::string>& titles(const ProgramList* progs) const;

private:
    epg::EpgIndexPtr index_;
    ChannelList list_;
    std::vector<Item> items_;
    std::vector<int> item_of_;
    mutable std::unordered_map<const ProgramList*, std::vector<std::string>> titles_;
};
using GuideChannelsPtr = std::shared_ptr<const GuideChannels>;

// ---- rows --------------------------------------------------------------------------------
struct GuideRow {
    const Channel* ch = nullptr;  // lives in the GuideChannels' list
    const ProgramList* progs = nullptr;
    std::string number;
    std::string name;
    std::string group;
    std::string logo;

    // The programme on air at t (the latest start at or before t), -1 for none.
    int at(double t) const;
    // The first programme ending after t, scanning from the last one starting at or before t;
    // progs->size() when none is left.
    std::size_t first_from(double t) const;
    // On air at t, else the first ending after t, else the last; -1 for an empty row.
    int pick(double t) const;
};

enum class Scope { All, Favorites, Current };

struct RowQuery {
    Scope scope = Scope::All;
    std::string category;  // empty: every category
    bool one_hd = true;
    std::string search;
    double now = 0;
};

struct RowSources {
    const std::unordered_set<std::string>* favorites = nullptr;  // URLs
    // List positions of the rows on screen; nullopt when unavailable.
    std::optional<std::vector<std::size_t>> current;
    // Parental filter; a channel is shown when it answers true (or throws).
    std::function<bool(const Channel&)> keeps;
};

struct RowsResult {
    std::vector<GuideRow> rows;
    std::size_t hidden_versions = 0;
    bool capped = false;
    bool current_fell_back = false;
    double t0 = 0;
    double t1 = 0;
};

// Sorted case-insensitively, without repeats.
std::vector<std::string> categories(const GuideChannels& channels);
RowsResult build_rows(const GuideChannels& channels, const RowQuery& query, const RowSources& sources);
// Span start: now floored to a half hour, minus 2 h.
double span_start(double now);
QString footer_text(const RowsResult& result);

struct Sel {
    int row = -1;
    int prog = -1;
    friend bool operator==(const Sel&, const Sel&) = default;
};
// The selection after a fill: the programme on air in the first row; with a search text then the
// first programme (with a stop, ending after now) whose title holds it, in the first row having one.
std::optional<Sel> first_selection(const GuideChannels& channels, const std::vector<GuideRow>& rows,
                                   const std::string& search, double now);

// Local midnights from t0's day to t1's day.
std::vector<double> guide_days(double t0, double t1);
// Where a day's choice puts the left edge: its 18:00, or t0 when later.
double day_anchor(double midnight, double t0);

// ---- geometry ----------------------------------------------------------------------------
struct Geometry {
    static constexpr int CH_W = 290;
    static constexpr int HEAD_H = 56;
    static constexpr int ROW_H = 66;
    static constexpr int PPM = 6;

    double t0 = 0;
    double t1 = 0;
    int view_w = 0;
    int view_h = 0;
    int scroll_x = 0;
    int scroll_y = 0;

    double x_of(double t) const { return CH_W + (t - t0) / 60.0 * PPM - scroll_x; }
    double t_of(double x) const { return t0 + (x - CH_W + scroll_x) / PPM * 60.0; }
    int y_of(int row) const { return HEAD_H + row * ROW_H - scroll_y; }
    int grid_w() const { return view_w > CH_W ? view_w - CH_W : 0; }
    int grid_h() const { return view_h > HEAD_H ? view_h - HEAD_H : 0; }
    int content_w() const;
    // Visible time span [from, to].
    std::pair<double, double> visible_span() const;
    int visible_rows() const;  // whole rows that fit (at least 1)
    int first_visible_row() const { return scroll_y / ROW_H; }
    // The horizontal scroll that puts t lead minutes from the grid's left edge.
    int scroll_for_time(double t, double lead_minutes = 30) const;
};

// The scroll (x, y) that shows the programme [start, end) of row, moving as little as possible.
std::pair<int, int> ensure_visible(const Geometry& g, int row, double start, double end);

struct Tile {
    double x0 = 0;
    double x1 = 0;
};
// The tile's rectangle in x (inset 2 px each side, at least 2 px wide).
Tile tile_span(const Geometry& g, const EpgProgram& p);

enum class TileState { Past, Live, Future };
TileState tile_state(const EpgProgram& p, double now);

enum class Key { Left, Right, Up, Down, PageUp, PageDown };
// The selection after a key; nullopt leaves it as it is.
std::optional<Sel> key_move(const std::vector<GuideRow>& rows, std::optional<Sel> current, Key key,
                            const Geometry& g, double now);

// ---- the detail panel and actions ------------------------------------------------------------
enum class Scheduled { None, Record, Remind };

struct Panel {
    QString over;
    QString title;
    QString meta;
    QString desc;
    bool bar_visible = false;
    int bar_value = 0;  // 0..1000
    QString watch_text = QStringLiteral("▶  Assistir");
    bool watch_enabled = false;
    bool from_start_visible = false;
    QString record_text = QStringLiteral("●  Gravar");
    bool record_enabled = false;
    bool remind_visible = false;
    QString remind_text = QStringLiteral("⏰  Lembrar");
    bool remind_enabled = false;
};
// The panel for a selection (null row: none); recorded / reminded: such an item is scheduled;
// can_schedule: a scheduler is there.
Panel panel(const GuideRow* row, const EpgProgram* p, double now, bool has_catchup, bool recorded, bool reminded,
            bool can_schedule);

struct MenuEntry {
    enum class Kind { Watch, WatchLive, FromStart, Record, Remind };
    Kind kind;
    QString text;
};
std::vector<MenuEntry> context_menu(const EpgProgram& p, double now, bool has_catchup);

// Watch: catch-up for a programme that has ended (or has no stop) on a channel offering it, once
// it has started; otherwise the live channel.
bool watch_by_catchup(const EpgProgram& p, double now, bool has_catchup);
// The played copy of a programme in the archive; nullopt when the channel gives no address.
std::optional<Channel> catchup_copy(const Channel& channel, const EpgProgram& p, double now, double tz_offset_hours);

}  // namespace zelvo::guide
