/*
 * Keeps the list of scheduled recordings and reminders, along with the rules that move each item
 * through Waiting, Recording, Done, Failed and Missed. Items round-trip through JSON, and entries
 * that fail to parse stay in unknown_ so they are written back after the known items. add()
 * removes duplicates and keeps the list sorted by start. prune() is meant for startup and check()
 * for the periodic timer, which reports each change as a CheckEvent. The remaining functions name
 * and place recording files, build the stream output option, and format times, sizes and catch-up
 * limits.
 */
#include "core/recording/schedule.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/app_log.h"
#include "core/storage.h"

namespace zelvo::recording {
namespace {

// These words are what the file stores; to_json and from_json both go through these tables, so an
// item whose word is not listed moves to unknown_ on reading.
constexpr std::pair<Kind, std::string_view> kKinds[] = {{Kind::Record, "record"}, {Kind::Remind, "remind"}};
constexpr std::pair<State, std::string_view> kStates[] = {{State::Waiting, "waiting"},
                                                          {State::Recording, "recording"},
                                                          {State::Done, "done"},
                                                          {State::Failed, "failed"},
                                                          {State::Missed, "missed"}};

std::string new_id() {
    // Takes the first ten characters of a fresh UUID's hex digits; add() relies on this id to find
    // the new item again after sorting.
    return QUuid::createUuid().toString(QUuid::Id128).left(10).toStdString();
}

std::string text_of(const json& ch, const char* key) {
    if (!ch.is_object()) return {};
    auto it = ch.find(key);
    // A non-object ch, a missing key or a non-string value each give an empty string.
    return it != ch.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string_view kind_name(Kind kind) {
    for (const auto& [k, n] : kKinds)
        if (k == kind) return n;
    // Values missing from kKinds give an empty name.
    return {};
}

std::string_view state_name(State state) {
    for (const auto& [s, n] : kStates)
        if (s == state) return n;
    return {};
}

QString state_label(State state) {
    switch (state) {
    case State::Waiting: return QStringLiteral("aguardando");
    case State::Recording: return QStringLiteral("gravando");
    case State::Done: return QStringLiteral("concluído");
    case State::Failed: return QStringLiteral("falhou");
    case State::Missed: return QStringLiteral("perdido");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string Item::channel_url() const { return text_of(ch, "url"); }
std::string Item::channel_name() const { return text_of(ch, "name"); }

Channel Item::channel() const {
    try {
        // Keys stored as null, as channel_copy writes for missing ones, are erased before parsing.
        // If parsing still throws, the channel is rebuilt from the stored name and url alone.
        json copy = ch.is_object() ? ch : json::object();
        // erase returns the following element, so the iterator advances only when nothing was
        // erased.
        for (auto it = copy.begin(); it != copy.end();) it = it->is_null() ? copy.erase(it) : std::next(it);
        return Channel::from_json(copy);
    } catch (...) {
        swallowed("canal de item agendado");
        return Channel::make(channel_name(), "", "", channel_url());
    }
}

json Item::to_json() const {
    json o = json::object();
    o["id"] = id;
    o["kind"] = kind_name(kind);
    o["ch"] = ch;
    o["title"] = title;
    o["start"] = start;
    o["stop"] = stop;
    o["state"] = state_name(state);
    return o;
}

std::optional<Item> Item::from_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto start = value.find("start");
    // A missing or non-numeric start rejects the entry, which Schedule::from_json then keeps in
    // unknown_.
    if (start == value.end() || !start->is_number()) return std::nullopt;
    Item item;
    item.start = start->get<double>();
    auto word = [&](const char* key) {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string kind = word("kind");
    const std::string state = word("state");
    auto k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& p) { return p.second == kind; });
    auto s = std::find_if(std::begin(kStates), std::end(kStates), [&](const auto& p) { return p.second == state; });
    // An unrecognised kind or state rejects the whole entry instead of falling back to a default.
    if (k == std::end(kKinds) || s == std::end(kStates)) return std::nullopt;
    item.kind = k->first;
    item.state = s->first;
    item.id = word("id");
    item.title = word("title");
    auto ch = value.find("ch");
    // ch is kept as stored even when it is not an object; channel_url() and channel_name() then
    // give empty strings.
    item.ch = ch != value.end() ? *ch : json(nullptr);
    auto stop = value.find("stop");
    // A missing or non-numeric stop becomes one hour after start, the same default add() uses.
    item.stop = stop != value.end() && stop->is_number() ? stop->get<double>() : item.start + 3600;
    return item;
}

json channel_copy(const Channel& channel) {
    const json full = channel.to_json();
    json ch = json::object();
    // Every stored ch gets the same five keys, with null wherever the channel's JSON lacks one.
    for (const char* key : {"name", "group", "logo", "url", "attrs"}) {
        auto it = full.find(key);
        ch[key] = it != full.end() ? *it : json(nullptr);
    }
    return ch;
}

int record_minutes(double now, double stop) {
    // For example, a stop 1000 s away gives floor(16.67) = 16, plus 3 = 19 minutes, and a stop
    // already past still gives 1. The cap is the largest minute count whose milliseconds fit in an
    // int.
    const double m = std::floor((stop - now) / 60.0);
    const double minutes = std::max(1.0, m + 3);
    return static_cast<int>(std::min(minutes, static_cast<double>(std::numeric_limits<int>::max() / 60000)));
}

Schedule Schedule::from_json(const json& document) {
    Schedule s;
    // A non-array document gives an empty schedule; non-object entries are dropped, not kept in
    // unknown_.
    if (!document.is_array()) return s;
    for (const auto& entry : document) {
        if (!entry.is_object()) continue;
        if (auto item = Item::from_json(entry))
            s.items_.push_back(std::move(*item));
        else
            s.unknown_.push_back(entry);
    }
    // The sort is stable, so items with equal starts keep their file order.
    s.sort();
    return s;
}

json Schedule::to_json() const {
    json out = json::array();
    for (const auto& item : items_) out.push_back(item.to_json());
    // Unknown entries always follow the known items, so their position in the file can change
    // after a round trip.
    for (const auto& raw : unknown_) out.push_back(raw);
    return out;
}

void Schedule::sort() {
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
}

const Item& Schedule::add(Kind kind, const Channel& channel, const std::string& title, double start, double stop,
                          bool* added) {
    const std::string url(channel.url());
    for (const auto& item : items_)
        if (item.kind == kind && item.start == start && item.channel_url() == url) {
            if (added) *added = false;
            return item;
        }
    Item item;
    item.id = new_id();
    item.kind = kind;
    item.ch = channel_copy(channel);
    item.title = title;
    item.start = start;
    // A stop of zero or less becomes one hour after start.
    item.stop = stop > 0 ? stop : start + 3600;
    const std::string id = item.id;
    items_.push_back(std::move(item));
    sort();
    if (added) *added = true;
    // Sorting may have moved the new item, so it is looked up again by id; the returned reference
    // is valid only until items_ next changes.
    return *std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.id == id; });
}

bool Schedule::remove(const std::string& id) {
    const auto before = items_.size();
    // Every item with that id is removed, and true means at least one was removed.
    std::erase_if(items_, [&](const Item& i) { return i.id == id; });
    return items_.size() != before;
}

bool Schedule::scheduled(Kind kind, std::string_view url, double start) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) {
        // Unlike marked() and add(), this counts only items that are still Waiting or Recording.
        return i.kind == kind && i.start == start && (i.state == State::Waiting || i.state == State::Recording) &&
               i.channel_url() == url;
    });
}

bool Schedule::marked(std::string_view url, double start) const {
    // Any kind and any state count here, so finished, failed and missed items still mark the
    // programme.
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Item& i) { return i.start == start && i.channel_url() == url; });
}

bool Schedule::prune(double now) {
    bool changed = false;
    // Every Recording item becomes Failed whatever its times, so this must run before this process
    // starts any recording.
    for (auto& item : items_)
        if (item.state == State::Recording) {
            item.state = State::Failed;
            changed = true;
        }
    const auto before = items_.size();
    // For example, with now at 36000, items stopping at 32400 or earlier are removed, while one
    // stopping at 32460 stays.
    std::erase_if(items_, [&](const Item& i) { return i.stop <= now - 3600; });
    return changed || items_.size() != before;
}

bool Schedule::fail(const std::string& id) {
    for (auto& item : items_)
        if (item.id == id && item.state == State::Recording) {
            item.state = State::Failed;
            return true;
        }
    return false;
}

std::vector<CheckEvent> Schedule::check(double now, const StartRecording& start, bool* changed) {
    std::vector<CheckEvent> events;
    bool any = false;
    // Indexes, not references: start() may call back into the scheduler.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Items become due 60 seconds before their start, and only Waiting items are handled.
        if (items_[i].state != State::Waiting || now < items_[i].start - 60) continue;
        // A reminder is only reported; it becomes Done at once.
        if (items_[i].kind == Kind::Remind) {
            items_[i].state = State::Done;
            events.push_back({CheckEvent::Remind, items_[i]});
        } else if (now >= items_[i].stop) {
            items_[i].state = State::Missed;
            events.push_back({CheckEvent::Missed, items_[i]});
        } else {
            // A copy goes to start because the callback may change items_; the item is then found
            // again by id and left out of the report if it was removed.
            const Item copy = items_[i];
            // A missing callback counts as a refusal, so the item becomes Failed.
            const bool ok = start && start(copy, record_minutes(now, copy.stop));
            auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& x) { return x.id == copy.id; });
            if (it == items_.end()) continue;
            // A start that failed at once may already have marked it.
            if (it->state == State::Waiting) it->state = ok ? State::Recording : State::Failed;
            events.push_back({ok ? CheckEvent::Started : CheckEvent::Refused, *it});
        }
        any = true;
    }
    for (auto& item : items_)
        if (item.state == State::Recording && now > item.stop + 300) {
            item.state = State::Done;
            events.push_back({CheckEvent::Done, item});
            any = true;
        }
    // any is also set by reminders, so a reminder alone causes the file to be rewritten.
    if (changed) *changed = any;
    return events;
}

Schedule load_schedule(const std::filesystem::path& file) {
    // json::array() is the default document handed to load_json.
    const json doc = storage::load_json(file, json::array());
    if (!doc.is_array()) {
        app_log::warning("Agenda ignorada: " + file.filename().string() + " nao e uma lista");
        return {};
    }
    return Schedule::from_json(doc);
}

void save_schedule(const std::filesystem::path& file, const Schedule& schedule) {
    storage::save_json(file, schedule.to_json());
}

QString safe_name(const QString& text) {
    static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f\\x7f]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(bad, QStringLiteral(" "));
    out = out.trimmed();
    out.replace(blanks, QStringLiteral(" "));
    out = out.left(80);
    return out.isEmpty() ? QStringLiteral("canal") : out;
}

QString recording_file_name(const QString& channel, const std::optional<QString>& title, const QDateTime& local) {
    QString name = safe_name(channel);
    if (title) name += QStringLiteral(" - ") + safe_name(*title);
    // For example, channel "News: HD" and title "Night/Day" give "News HD - Night Day_" followed
    // by the local timestamp and ".ts".
    return name + QLatin1Char('_') + local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".ts");
}

std::filesystem::path unique_path(const std::filesystem::path& dir, const QString& file_name) {
    const std::filesystem::path first = dir / file_name.toStdString();
    std::error_code ec;
    // An error from exists() counts as the file not existing, so the plain name is returned.
    if (!std::filesystem::exists(first, ec)) return first;
    const std::string stem = first.stem().string();
    const std::string ext = first.extension().string();
    // The loop counts up until a name is free: "a.ts" is tried as "a (2).ts", then "a (3).ts", and
    // so on.
    for (int n = 2;; ++n) {
        const auto candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
}

std::filesystem::path default_record_dir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (base.isEmpty()) base = QDir::homePath();
    return std::filesystem::path(base.toStdString()) / "ZELVO Gravações";
}

std::string sout_option(const std::filesystem::path& path) {
    std::string dst;
    // generic_string yields '/' separators, so only the remaining backslashes and quotes need
    // escaping inside the quoted dst.
    for (char c : path.generic_string()) {
        if (c == '\\' || c == '"') dst += '\\';
        dst += c;
    }
    return ":sout=#std{access=file,mux=ts,dst=\"" + dst + "\"}";
}

QString elapsed_text(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(0, seconds);
    // Hours do not wrap at 24, so 90061 s gives 25:01:01.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString megabytes(std::uint64_t bytes) {
    // Megabytes here are binary: 1572864 bytes gives 1.5.
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

int catchup_max_hours(long long days) {
    constexpr long long cap = std::numeric_limits<int>::max();
    // Zero or negative days still allow one hour, and a count whose hours would overflow an int
    // gives the int maximum; for example, 3 days give 72.
    if (days <= 0) return 1;
    if (days > cap / 24) return static_cast<int>(cap);
    return static_cast<int>(std::max(1LL, days * 24));
}

double catchup_window_seconds(long long days) {
    // Negative days give an empty window, so past_programs returns nothing.
    return static_cast<double>(std::max(0LL, days)) * 86400.0;
}

}  // namespace zelvo::recording
