#pragma once
// Scheduled recordings and reminders (r33_schedule.json) and the rules that carry them out: the
// periodic check, pruning at start, and the naming of recording files. No widgets, no libVLC.
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"

namespace zelvo::recording {

using json = nlohmann::ordered_json;

inline constexpr const char* kScheduleFile = "r33_schedule.json";
// One column of the table guide.
inline constexpr double kSlot = 1800;

enum class Kind { Record, Remind };
enum class State { Waiting, Recording, Done, Failed, Missed };

std::string_view kind_name(Kind kind);
std::string_view state_name(State state);
// The list's word for a state ("aguardando", ...).
QString state_label(State state);

struct Item {
    std::string id;
    Kind kind = Kind::Record;
    json ch;  // name, group, logo, url, attrs
    std::string title;
    double start = 0;
    double stop = 0;
    State state = State::Waiting;

    std::string channel_url() const;
    std::string channel_name() const;
    Channel channel() const;
    json to_json() const;
    // None for an object without a numeric start or with an unknown kind or state.
    static std::optional<Item> from_json(const json& value);
};

// The copy of a channel an item keeps: exactly the five record keys, null for a missing one.
json channel_copy(const Channel& channel);

// What a check did to one item, for the caller to tell the user.
struct CheckEvent {
    enum Type { Remind, Started, Refused, Missed, Done } type;
    Item item;
};

// Whole minutes from now to stop plus 3, at least 1.
int record_minutes(double now, double stop);

class Schedule {
public:
    // Started with the item and its minutes; true when the recording began.
    using StartRecording = std::function<bool(const Item& item, int minutes)>;

    // Items sorted by start; entries the player does not understand are kept to be written back.
    static Schedule from_json(const json& document);
    json to_json() const;

    const std::vector<Item>& items() const { return items_; }
    // The existing item of that kind for the same channel address and start, or a new waiting one.
    // added tells which.
    const Item& add(Kind kind, const Channel& channel, const std::string& title, double start, double stop,
                    bool* added = nullptr);
    bool remove(const std::string& id);
    // A waiting or recording item of the kind for the address and start.
    bool scheduled(Kind kind, std::string_view url, double start) const;
    // Any item for the address and start.
    bool marked(std::string_view url, double start) const;

    // At start: items whose stop lies an hour or more in the past go, and an item left
    // "recording" by a run that ended during it has failed. True when anything changed.
    bool prune(double now);
    // The periodic check; changed tells whether the file must be written.
    std::vector<CheckEvent> check(double now, const StartRecording& start, bool* changed);
    // Marks a recording item (by id) as failed; true when it was recording.
    bool fail(const std::string& id);

private:
    void sort();
    std::vector<Item> items_;
    std::vector<json> unknown_;
};

// Reads the file: a document that is not an array reads as empty (logged).
Schedule load_schedule(const std::filesystem::path& file);
// Throws like storage::save_json.
void save_schedule(const std::filesystem::path& file, const Schedule& schedule);

// Runs of \ / : * ? " < > | and control characters become one blank, trimmed, blanks collapsed,
// cut to 80 characters; "canal" when empty.
QString safe_name(const QString& text);
// "{channel}[ - {title}]_{yyyy-MM-dd_HH-mm-ss}.ts"
QString recording_file_name(const QString& channel, const std::optional<QString>& title, const QDateTime& local);
// The path in dir for the name, with " (2)", " (3)", ... before the extension when taken.
std::filesystem::path unique_path(const std::filesystem::path& dir, const QString& file_name);
// The folder used when record_dir is empty: "ZELVO Gravações" in the Movies folder (home when none).
std::filesystem::path default_record_dir();
// The media option writing the stream to path as MPEG-TS, path quoted with \ and " escaped.
std::string sout_option(const std::filesystem::path& path);

// "hh:mm:ss" of elapsed seconds.
QString elapsed_text(std::int64_t seconds);
// Size in MB with one decimal ("1.5").
QString megabytes(std::uint64_t bytes);

// ---- catch-up ----

struct PastProgram {
    double start = 0;
    double end = 0;
    std::string title;
};
// Hours the catch-up field allows: max(1, days × 24), within int.
int catchup_max_hours(long long days);
// Programmes with start before now and after now − days × 86400, newest first; end = stop or
// start + 3600.
template <class Programs>
std::vector<PastProgram> past_programs(const Programs& programs, double now, long long days);
double catchup_window_seconds(long long days);

template <class Programs>
std::vector<PastProgram> past_programs(const Programs& programs, double now, long long days) {
    const double from = now - catchup_window_seconds(days);
    std::vector<PastProgram> out;
    for (const auto& p : programs)
        if (p.start < now && p.start > from)
            out.push_back({p.start, p.stop > 0 ? p.stop : p.start + 3600, std::string(p.title)});
    std::stable_sort(out.begin(), out.end(), [](const PastProgram& a, const PastProgram& b) { return a.start > b.start; });
    return out;
}

}  // namespace zelvo::recording
