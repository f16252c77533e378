#include "core/guide/guide_model.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/epg/epg_text.h"
#include "core/pytext.h"
#include "core/r32_core.h"

namespace zelvo::guide {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QDateTime local(double t) { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(t))); }

const char* const kDias[] = {"seg", "ter", "qua", "qui", "sex", "sáb", "dom"};
const char* const kMeses[] = {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};

QString capitalised(const char* word) {
    QString s = QString::fromUtf8(word);
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

const QRegularExpression& bracket_tag() {
    static const QRegularExpression re(
        QStringLiteral(R"(\s*[\[(]\s*(?:fhd|uhd|4k|hd|sd|hq|lq|m|h\.?265|hevc|h\.?264|60\s*fps|alt[^\W_]*|backup|\d+)\s*[\])]\s*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& quality_word() {
    static const QRegularExpression re(QStringLiteral(R"(\s(?:fhd|uhd|4k|hd|sd|h\.?265|hevc|h\.?264)\b)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool contains_ci(const std::string& haystack_normalised, const std::string& needle_normalised) {
    return haystack_normalised.find(needle_normalised) != std::string::npos;
}

}  // namespace

// ---- texts -------------------------------------------------------------------------------

QString fmt_hm(double t) { return local(t).toString(QStringLiteral("HH:mm")); }

QString fmt_day(double t, double now) {
    const QDate d = local(t).date();
    const QDate today = local(now).date();
    QString name;
    if (d == today)
        name = QStringLiteral("Hoje");
    else if (d == today.addDays(1))
        name = QStringLiteral("Amanhã");
    else if (d == today.addDays(-1))
        name = QStringLiteral("Ontem");
    else
        name = capitalised(kDias[d.dayOfWeek() - 1]);
    return name + QStringLiteral(", ") + QStringLiteral("%1 ").arg(d.day(), 2, 10, QLatin1Char('0')) +
           QString::fromUtf8(kMeses[d.month() - 1]);
}

QString fmt_dur(double seconds) {
    const auto m = static_cast<long long>(pytext::round_half_even(std::max(0.0, seconds) / 60.0));
    if (m < 60) return QStringLiteral("%1 min").arg(m);
    const long long h = m / 60;
    const long long rest = m % 60;
    if (rest == 0) return QStringLiteral("%1 h").arg(h);
    return QStringLiteral("%1 h %2").arg(h).arg(rest, 2, 10, QLatin1Char('0'));
}

QString ruler_label(double t) {
    const QDateTime dt = local(t);
    if (dt.time().hour() == 0 && dt.time().minute() == 0)
        return capitalised(kDias[dt.date().dayOfWeek() - 1]) + QLatin1Char(' ') +
               QStringLiteral("%1").arg(dt.date().day(), 2, 10, QLatin1Char('0')) + QStringLiteral(" · 00:00");
    return dt.toString(QStringLiteral("HH:mm"));
}

QString initials(std::string_view name) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9À-ÖØ-öø-ÿ]+"));
    QString out;
    auto it = word.globalMatch(qs(name));
    while (it.hasNext() && out.size() < 2) out += it.next().captured(0).at(0).toUpper();
    return out.isEmpty() ? QStringLiteral("TV") : out;
}

// ---- quality versions --------------------------------------------------------------------

std::string channel_base(std::string_view name) {
    QString s = qs(name);
    s.replace(bracket_tag(), QStringLiteral(" "));
    s.replace(quality_word(), QStringLiteral(" "));
    static const QRegularExpression marks(QStringLiteral("[¹²³⁴|*]+"));
    s.replace(marks, QStringLiteral(" "));
    return epg::normalise_key(s.toStdString());
}

int quality_rank(std::string_view name) {
    static const QRegularExpression fhd(QStringLiteral(R"([\[(\s]fhd\b|full\s*hd)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression hd(QStringLiteral(R"([\[(\s]hd)"));
    static const QRegularExpression uhd(QStringLiteral(R"([\[(\s](?:uhd|4k))"));
    static const QRegularExpression sd(QStringLiteral(R"([\[(\s]sd)"));
    static const QRegularExpression hevc(QStringLiteral(R"(h265|h\.265|hevc)"));
    const QString s = qs(name).toLower();
    int rank = 2;
    if (fhd.match(s).hasMatch())
        rank = 1;
    else if (hd.match(s).hasMatch())
        rank = 0;
    else if (uhd.match(s).hasMatch())
        rank = 3;
    else if (sd.match(s).hasMatch())
        rank = 4;
    if (hevc.match(s).hasMatch()) rank += 10;
    return rank;
}

std::string strip_bracket_tags(std::string_view name) {
    QString s = qs(name);
    s.replace(bracket_tag(), QStringLiteral(" "));
    const std::string out(epg::trim_text(s.toStdString()));
    return out.empty() ? std::string(name) : out;
}

std::vector<std::size_t> one_per_channel(const std::vector<std::string_view>& names) {
    struct Best {
        std::size_t pos;
        int rank;
    };
    std::unordered_map<std::string, Best> best;
    best.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int rank = quality_rank(names[i]);
        auto [it, fresh] = best.try_emplace(channel_base(names[i]), Best{i, rank});
        if (!fresh && rank < it->second.rank) it->second = Best{i, rank};
    }
    std::vector<std::size_t> kept;
    kept.reserve(best.size());
    for (const auto& [base, b] : best) kept.push_back(b.pos);
    std::sort(kept.begin(), kept.end());
    return kept;
}

// ---- matching ----------------------------------------------------------------------------

NameIndex build_epg_index(const epg::EpgIndex& index) {
    NameIndex names;
    for (const auto& [id, progs] : index.programs()) names.try_emplace(epg::normalise_key(id), &progs);
    for (const auto& [id, display] : index.aliases()) {
        const ProgramList* progs = index.find_programs(id);
        if (!progs || progs->empty()) continue;
        for (const auto& n : display) names.try_emplace(epg::normalise_key(n), progs);
    }
    return names;
}

const ProgramList* channel_epg(const epg::EpgIndex& index, const NameIndex& names, const Channel& channel) {
    const std::string_view tvg_id = channel.attr_or("tvg-id");
    if (!tvg_id.empty())
        if (const ProgramList* exact = index.find_programs(tvg_id)) return exact->empty() ? nullptr : exact;
    for (const std::string_view key : {tvg_id, channel.attr_or("tvg-name"), channel.name()}) {
        if (key.empty()) continue;
        const auto it = names.find(epg::normalise_key(key));
        if (it != names.end()) return it->second->empty() ? nullptr : it->second;
    }
    return nullptr;
}

GuideChannels::GuideChannels(epg::EpgIndexPtr index, ChannelList list)
    : index_(std::move(index)), list_(std::move(list)) {
    if (!index_ || !list_ || index_->empty()) return;
    const NameIndex names = build_epg_index(*index_);
    item_of_.assign(list_->size(), -1);
    for (std::size_t i = 0; i < list_->size(); ++i) {
        if (const ProgramList* progs = channel_epg(*index_, names, (*list_)[i])) {
            item_of_[i] = static_cast<int>(items_.size());
            items_.push_back({i, progs});
        }
    }
}

int GuideChannels::item_of(std::size_t channel) const {
    return channel < item_of_.size() ? item_of_[channel] : -1;
}

const std::vector<std::string>& GuideChannels::titles(const ProgramList* progs) const {
    auto [it, fresh] = titles_.try_emplace(progs);
    if (fresh) {
        it->second.reserve(progs->size());
        for (const auto& p : *progs) it->second.push_back(epg::normalise_key(p.title));
    }
    return it->second;
}

// ---- rows --------------------------------------------------------------------------------

int GuideRow::at(double t) const {
    if (!progs || progs->empty()) return -1;
    auto it = std::upper_bound(progs->begin(), progs->end(), t,
                               [](double v, const EpgProgram& p) { return v < p.start; });
    if (it == progs->begin()) return -1;
    --it;
    return t < prog_end(*it) ? static_cast<int>(it - progs->begin()) : -1;
}

std::size_t GuideRow::first_from(double t) const {
    if (!progs) return 0;
    auto it = std::upper_bound(progs->begin(), progs->end(), t,
                               [](double v, const EpgProgram& p) { return v < p.start; });
    std::size_t i = it == progs->begin() ? 0 : static_cast<std::size_t>(it - progs->begin()) - 1;
    while (i < progs->size() && prog_end((*progs)[i]) <= t) ++i;
    return i;
}

int GuideRow::pick(double t) const {
    if (!progs || progs->empty()) return -1;
    const int on_air = at(t);
    if (on_air >= 0) return on_air;
    const std::size_t next = first_from(t);
    return static_cast<int>(next < progs->size() ? next : progs->size() - 1);
}

std::vector<std::string> categories(const GuideChannels& channels) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& item : channels.items()) {
        std::string g(zelvo::group_key((*channels.list())[item.channel]));
        if (seen.insert(g).second) out.push_back(std::move(g));
    }
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return qs(a).compare(qs(b), Qt::CaseInsensitive) < 0;
    });
    return out;
}

double span_start(double now) { return std::floor(now / 1800.0) * 1800.0 - 7200.0; }

RowsResult build_rows(const GuideChannels& channels, const RowQuery& query, const RowSources& sources) {
    RowsResult result;
    const auto& list = *channels.list();
    // 1. base items by scope
    std::vector<const GuideChannels::Item*> items;
    const auto& all = channels.items();
    bool scoped = false;
    if (query.scope == Scope::Current) {
        if (sources.current && !sources.current->empty()) {
            scoped = true;
            for (std::size_t pos : *sources.current) {
                const int item = channels.item_of(pos);
                if (item >= 0) items.push_back(&all[static_cast<std::size_t>(item)]);
            }
        } else {
            result.current_fell_back = true;
        }
    }
    if (!scoped) {
        items.reserve(all.size());
        for (const auto& item : all) {
            if (query.scope == Scope::Favorites &&
                (!sources.favorites || !sources.favorites->count(std::string(list[item.channel].url()))))
                continue;
            items.push_back(&item);
        }
    }
    // 2. category and parental control
    std::vector<const GuideChannels::Item*> kept;
    kept.reserve(items.size());
    for (const auto* item : items) {
        const Channel& ch = list[item->channel];
        if (!query.category.empty() && zelvo::group_key(ch) != query.category) continue;
        bool shown = true;
        if (sources.keeps) {
            try {
                shown = sources.keeps(ch);
            } catch (...) {
                swallowed("guia: filtro parental");
            }
        }
        if (shown) kept.push_back(item);
    }
    // 3. one version per channel
    if (query.one_hd) {
        std::vector<std::string_view> names;
        names.reserve(kept.size());
        for (const auto* item : kept) names.push_back(list[item->channel].name());
        const auto positions = one_per_channel(names);
        result.hidden_versions = kept.size() - positions.size();
        std::vector<const GuideChannels::Item*> one;
        one.reserve(positions.size());
        for (std::size_t p : positions) one.push_back(kept[p]);
        kept = std::move(one);
    }
    // 4.-6. number before searching, then search and make rows
    const std::string needle = epg::normalise_key(query.search);
    const double title_from = query.now - 3600;
    for (std::size_t n = 0; n < kept.size() && result.rows.size() < kMaxRows; ++n) {
        const Channel& ch = list[kept[n]->channel];
        const ProgramList* progs = kept[n]->progs;
        if (!needle.empty() && !contains_ci(epg::normalise_key(ch.name()), needle)) {
            bool found = false;
            const auto& titles = channels.titles(progs);
            for (std::size_t i = 0; i < progs->size() && !found; ++i)
                found = prog_end((*progs)[i]) > title_from && contains_ci(titles[i], needle);
            if (!found) continue;
        }
        GuideRow row;
        row.ch = &ch;
        row.progs = progs;
        const auto chno = ch.attr("tvg-chno");
        row.number = chno && !chno->empty() ? std::string(*chno) : std::to_string(n + 1);
        row.name = ch.name().empty() ? std::string("Canal") : std::string(ch.name());
        if (query.one_hd) row.name = strip_bracket_tags(row.name);
        const std::string_view g = ch.group();
        const auto bar = g.rfind('|');
        row.group = std::string(epg::trim_text(bar == std::string_view::npos ? g : g.substr(bar + 1)));
        row.logo = std::string(ch.logo());
        result.rows.push_back(std::move(row));
    }
    result.capped = result.rows.size() >= kMaxRows;
    // 7. span
    result.t0 = span_start(query.now);
    double latest = query.now + 3 * 3600;
    for (const auto& row : result.rows)
        if (!row.progs->empty()) latest = std::max(latest, prog_end(row.progs->back()));
    result.t1 = std::max(std::min(latest, result.t0 + 8 * 86400.0), result.t0 + 6 * 3600.0);
    return result;
}

QString footer_text(const RowsResult& result) {
    QString s = QStringLiteral("%1 canais com guia").arg(result.rows.size());
    if (result.hidden_versions > 0)
        s += QStringLiteral("  ·  %1 versões repetidas escondidas (SD, FHD, H265)").arg(result.hidden_versions);
    if (result.capped)
        s += QStringLiteral(" (mostrando os primeiros %1 — use as categorias ou a busca)").arg(kMaxRows);
    return s;
}

std::optional<Sel> first_selection(const GuideChannels& channels, const std::vector<GuideRow>& rows,
                                   const std::string& search, double now) {
    if (rows.empty()) return std::nullopt;
    std::optional<Sel> sel;
    const int on_air = rows[0].at(now);
    if (on_air >= 0) sel = Sel{0, on_air};
    const std::string needle = epg::normalise_key(search);
    if (needle.empty()) return sel;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& progs = *rows[r].progs;
        const auto& titles = channels.titles(rows[r].progs);
        for (std::size_t i = 0; i < progs.size(); ++i)
            if (progs[i].stop > 0 && progs[i].stop > now && contains_ci(titles[i], needle))
                return Sel{static_cast<int>(r), static_cast<int>(i)};
    }
    return sel;
}

std::vector<double> guide_days(double t0, double t1) {
    std::vector<double> days;
    const QDate last = local(t1).date();
    for (QDate d = local(t0).date(); d <= last && days.size() < 16; d = d.addDays(1))
        days.push_back(static_cast<double>(QDateTime(d, QTime(0, 0)).toSecsSinceEpoch()));
    return days;
}

double day_anchor(double midnight, double t0) { return std::max(midnight + 18 * 3600.0, t0); }

// ---- geometry ----------------------------------------------------------------------------

int Geometry::content_w() const { return static_cast<int>(std::ceil((t1 - t0) / 60.0 * PPM)); }

std::pair<double, double> Geometry::visible_span() const {
    const double from = t_of(CH_W);
    return {from, from + grid_w() / static_cast<double>(PPM) * 60.0};
}

int Geometry::visible_rows() const { return std::max(1, grid_h() / ROW_H); }

int Geometry::scroll_for_time(double t, double lead_minutes) const {
    const double x = (t - t0) / 60.0 * PPM - lead_minutes * PPM;
    const int max_x = std::max(0, content_w() - grid_w());
    return std::clamp(static_cast<int>(std::lround(x)), 0, max_x);
}

std::pair<int, int> ensure_visible(const Geometry& g, int row, double start, double end) {
    int sy = g.scroll_y;
    const int top = row * Geometry::ROW_H;
    if (top < sy)
        sy = top;
    else if (top + Geometry::ROW_H > sy + g.grid_h())
        sy = top + Geometry::ROW_H - g.grid_h();
    sy = std::max(0, sy);

    int sx = g.scroll_x;
    const double s = std::max(start, g.t0);
    const double e = std::min(end, g.t1);
    const auto [from, to] = g.visible_span();
    const double px = 60.0 / Geometry::PPM;  // seconds per pixel
    if (s < from || s > to - 15 * 60) {
        double left;
        if (e - s > to - from)
            left = s;
        else if (s < from)
            left = s - 20 * px;
        else
            left = e + 20 * px - (to - from);
        sx = static_cast<int>(std::lround((left - g.t0) / 60.0 * Geometry::PPM));
    }
    const int max_x = std::max(0, g.content_w() - g.grid_w());
    return {std::clamp(sx, 0, max_x), sy};
}

Tile tile_span(const Geometry& g, const EpgProgram& p) {
    const double x0 = g.x_of(std::max(p.start, g.t0)) + 2;
    double x1 = g.x_of(std::min(prog_end(p), g.t1)) - 2;
    if (x1 - x0 < 2) x1 = x0 + 2;
    return {x0, x1};
}

TileState tile_state(const EpgProgram& p, double now) {
    const double end = prog_end(p);
    if (end <= now) return TileState::Past;
    if (p.start <= now) return TileState::Live;
    return TileState::Future;
}

std::optional<Sel> key_move(const std::vector<GuideRow>& rows, std::optional<Sel> current, Key key,
                            const Geometry& g, double now) {
    if (rows.empty()) return std::nullopt;
    const int last_row = static_cast<int>(rows.size()) - 1;
    if (!current || current->row < 0 || current->row > last_row) {
        const int r = std::clamp(g.first_visible_row(), 0, last_row);
        const int p = rows[static_cast<std::size_t>(r)].pick(now);
        if (p < 0) return std::nullopt;
        return Sel{r, p};
    }
    const Sel cur = *current;
    const auto& row = rows[static_cast<std::size_t>(cur.row)];
    const int count = row.progs ? static_cast<int>(row.progs->size()) : 0;
    if (key == Key::Right) return cur.prog + 1 < count ? std::optional<Sel>(Sel{cur.row, cur.prog + 1}) : std::nullopt;
    if (key == Key::Left) return cur.prog > 0 ? std::optional<Sel>(Sel{cur.row, cur.prog - 1}) : std::nullopt;
    int step = 1;
    if (key == Key::PageUp || key == Key::PageDown) step = std::max(1, g.visible_rows());
    const int dir = (key == Key::Up || key == Key::PageUp) ? -1 : 1;
    const int target = std::clamp(cur.row + dir * step, 0, last_row);
    if (target == cur.row) return std::nullopt;
    double t = g.visible_span().first;
    if (cur.prog >= 0 && cur.prog < count) t = std::max((*row.progs)[static_cast<std::size_t>(cur.prog)].start, t);
    const int p = rows[static_cast<std::size_t>(target)].pick(t + 60);
    if (p < 0) return std::nullopt;
    return Sel{target, p};
}

// ---- the detail panel and actions ------------------------------------------------------------

Panel panel(const GuideRow* row, const EpgProgram* p, double now, bool has_catchup, bool recorded, bool reminded,
            bool can_schedule) {
    Panel out;
    if (!row || !p) {
        out.over = QStringLiteral("GUIA DE PROGRAMAÇÃO");
        out.title = QStringLiteral("Selecione um programa");
        return out;
    }
    const double end = prog_end(*p);
    const TileState state = tile_state(*p, now);
    const QString state_text = state == TileState::Live   ? QStringLiteral("AO VIVO")
                               : state == TileState::Past ? QStringLiteral("JÁ EXIBIDO")
                                                          : QStringLiteral("A SEGUIR");
    out.over = state_text + QStringLiteral("  ·  ") + qs(row->number) + QStringLiteral("  ") + qs(row->name).toUpper();
    out.title = p->title.empty() ? QStringLiteral("Sem título") : qs(p->title);
    out.meta = fmt_day(p->start, now) + QStringLiteral("  ·  ") + fmt_hm(p->start) + QStringLiteral(" – ") + fmt_hm(end) +
               QStringLiteral("  ·  ") + fmt_dur(end - p->start);
    if (state == TileState::Live) out.meta += QStringLiteral("  ·  restam ") + fmt_dur(end - now);
    out.desc = p->desc.empty() ? QStringLiteral("Sem descrição para este programa.") : qs(p->desc);
    if (state == TileState::Live) {
        out.bar_visible = true;
        const double span = end - p->start;
        out.bar_value = span > 0 ? static_cast<int>(std::clamp((now - p->start) / span, 0.0, 1.0) * 1000) : 0;
    }
    out.watch_enabled = true;
    if (state == TileState::Past)
        out.watch_text = has_catchup ? QStringLiteral("⏪  Assistir (catch-up)") : QStringLiteral("▶  Assistir canal");
    out.from_start_visible = state == TileState::Live && has_catchup;
    out.record_enabled = can_schedule && state != TileState::Past;
    if (recorded) out.record_text = QStringLiteral("●  Gravação agendada");
    out.remind_visible = state == TileState::Future;
    out.remind_enabled = can_schedule && state == TileState::Future;
    if (reminded) out.remind_text = QStringLiteral("⏰  Lembrete criado");
    return out;
}

std::vector<MenuEntry> context_menu(const EpgProgram& p, double now, bool has_catchup) {
    std::vector<MenuEntry> out;
    const TileState state = tile_state(p, now);
    if (state == TileState::Future)
        out.push_back({MenuEntry::Kind::WatchLive, QStringLiteral("▶  Assistir canal agora")});
    else if (state == TileState::Past && has_catchup)
        out.push_back({MenuEntry::Kind::Watch, QStringLiteral("⏪  Assistir (catch-up)")});
    else
        out.push_back({MenuEntry::Kind::Watch, QStringLiteral("▶  Assistir")});
    if (state == TileState::Live && has_catchup)
        out.push_back({MenuEntry::Kind::FromStart, QStringLiteral("⏪  Assistir do início")});
    if (state != TileState::Past) out.push_back({MenuEntry::Kind::Record, QStringLiteral("●  Gravar este programa")});
    if (state == TileState::Future)
        out.push_back({MenuEntry::Kind::Remind, QStringLiteral("⏰  Lembrar quando começar")});
    return out;
}

bool watch_by_catchup(const EpgProgram& p, double now, bool has_catchup) {
    // A programme still to come is never asked of the archive, stop or no stop.
    if (!has_catchup || p.start > now) return false;
    return p.stop <= 0 || p.stop <= now;
}

std::optional<Channel> catchup_copy(const Channel& channel, const EpgProgram& p, double now, double tz_offset_hours) {
    const auto url = r32::build_catchup_url(channel, p.start, std::min(prog_end(p), now), now, tz_offset_hours);
    if (!url || url->empty()) return std::nullopt;
    Channel copy = channel;
    copy.set_url(*url);
    const std::string title = p.title.empty() ? std::string("Sem título") : std::string(p.title);
    copy.set_name("⏪ " + std::string(channel.name()) + " — " + title);
    return copy;
}

}  // namespace zelvo::guide
