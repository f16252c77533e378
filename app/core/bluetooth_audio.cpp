/*
 * Matches paired Bluetooth audio endpoints to the player's audio outputs by name. base_name strips
 * profile suffixes and normalise reduces text to lower-case words, so match_output can look for
 * the speaker's name inside each output's description. group_speakers folds a device's several
 * profile endpoints into one speaker and attaches the matched output. auto_switch turns that match
 * into a move only when presence changes between ticks. container_text and ks_request format a
 * GUID as text and fill a fixed request buffer.
 */
#include "core/bluetooth_audio.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <map>

namespace zelvo::bt {

namespace {

QString trimmed(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed();
}

std::string lower(std::string_view s) {
    return trimmed(s).toLower().toStdString();
}

}  // namespace

std::string base_name(std::string_view name) {
    // Anchored at the end, so only a trailing suffix is removed; the hands-free alternative takes
    // an optional hyphen, an optional " ag" and an optional " audio".
    static const QRegularExpression suffix(
        QStringLiteral(R"(\s*(hands-?free( ag)?( audio)?|stereo|avrcp transport|a2dp( sink)?|audio)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString input = trimmed(name);
    QString out = input;
    // Removing one trailing suffix can expose another, so up to three passes run: "Speaker Stereo
    // Audio" loses " Audio", then " Stereo", and the third pass changes nothing and stops.
    for (int i = 0; i < 3; ++i) {
        QString next = out;
        next.remove(suffix);
        next = next.trimmed();
        if (next == out) break;
        out = next;
    }
    // A name that is only a suffix, such as "Audio", is kept whole rather than returned empty.
    return (out.isEmpty() ? input : out).toStdString();
}

std::string normalise(std::string_view text) {
    std::string out;
    bool gap = false;
    // Bytes outside a-z and 0-9, including every byte of a non-ASCII character, act as separators,
    // and leading or trailing runs add no space, so "JBL-Flip 5!" becomes "jbl flip 5".
    for (char c : lower(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !out.empty()) out += ' ';
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    return out;
}

std::optional<Output> match_output(std::string_view speaker_name, const std::vector<Output>& outputs) {
    const std::string want = normalise(base_name(speaker_name));
    // An empty name would be found in every description, so it matches nothing.
    if (want.empty()) return std::nullopt;
    // Tested on normalised text, where "Hands-Free" has already become "hands free", hence the
    // optional space.
    static const QRegularExpression hands_free(QStringLiteral("hands ?free|viva voz"));
    std::optional<Output> first_hf;
    for (const auto& o : outputs) {
        const std::string desc = normalise(o.description);
        if (desc.find(want) == std::string::npos) continue;
        // The first containing output that is not hands-free wins at once; a hands-free one is
        // only kept as the fallback.
        if (!hands_free.match(QString::fromStdString(desc)).hasMatch()) return o;
        if (!first_hf) first_hf = o;
    }
    return first_hf;
}

std::vector<BtSpeaker> group_speakers(const std::vector<Filter>& filters, const std::vector<Output>& outputs) {
    std::map<std::string, BtSpeaker> groups;
    std::vector<std::string> order;
    for (const auto& f : filters) {
        const std::string base = base_name(f.name);
        // Filters with a container form one speaker per device; without one, names equal after
        // lower-casing form one speaker.
        const std::string key = f.container.empty() ? lower(base) : f.container;
        auto [it, added] = groups.try_emplace(key);
        BtSpeaker& s = it->second;
        if (added) {
            s.key = key;
            s.name = base;
            order.push_back(key);
        } else if (base.size() < s.name.size()) {
            s.name = base;
        }
        s.paths.push_back(f.path);
        // The link stays unknown until some filter reports it; once any filter reports it up, the
        // speaker stays up.
        if (f.link_up) s.link_up = s.link_up.value_or(false) || *f.link_up;
        s.fresh = s.fresh || f.fresh;
    }
    std::vector<BtSpeaker> out;
    // order holds first-seen order, which the stable sort keeps for names equal after
    // lower-casing.
    for (const auto& key : order) out.push_back(std::move(groups[key]));
    std::stable_sort(out.begin(), out.end(),
                     [](const BtSpeaker& a, const BtSpeaker& b) { return lower(a.name) < lower(b.name); });
    for (auto& s : out) {
        // link_up == false holds only for a known down link, so an unknown link is still matched;
        // discovered, unpaired speakers get no output.
        if (s.link_up == false || s.fresh) continue;
        if (auto m = match_output(s.name, outputs)) {
            s.output_id = m->id;
            s.output_desc = m->description;
        }
    }
    return out;
}

bool is_bt_audio_path(std::string_view path) {
    const QString p = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    return p.startsWith(QStringLiteral(R"(\\?\BTHENUM)"), Qt::CaseInsensitive) ||
           p.startsWith(QStringLiteral(R"(\\?\BTHHFENUM)"), Qt::CaseInsensitive);
}

std::string path_tail(std::string_view path, std::size_t n) {
    // An n at or above the length returns the whole path.
    return std::string(path.size() > n ? path.substr(path.size() - n) : path);
}

std::string container_text(const std::array<std::uint8_t, 16>& g) {
    static constexpr char hex[] = "0123456789abcdef";
    // Data1..Data3 are little-endian in memory; Data4 is a byte string.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before output bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const std::uint8_t b = g[static_cast<std::size_t>(order[i])];
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

std::array<std::uint8_t, 24> ks_request(std::uint32_t id) {
    // KSPROPSETID_BtAudio {7FA06C40-B8F6-4C7E-8556-E8C33A12E54D}, then Id and KSPROPERTY_TYPE_GET.
    std::array<std::uint8_t, 24> r{0x40, 0x6C, 0xA0, 0x7F, 0xF6, 0xB8, 0x7E, 0x4C,
                                   0x85, 0x56, 0xE8, 0xC3, 0x3A, 0x12, 0xE5, 0x4D};
    // Bytes 16..19 take id and bytes 20..23 take the value 1, each least significant byte first;
    // id 1 gives 01 00 00 00 then 01 00 00 00.
    for (int i = 0; i < 4; ++i) {
        r[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
        r[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1u >> (8 * i));
    }
    return r;
}

SwitchStep auto_switch(Presence previous, std::string_view speaker_name, std::string_view current_device,
                       const std::vector<Output>& outputs) {
    SwitchStep step;
    const auto m = match_output(speaker_name, outputs);
    // Set on every call; the caller passes it back as previous on the next tick.
    step.presence = m ? Presence::Present : Presence::Absent;
    // Moves to the speaker only on an Absent to Present change and only if it is not already the
    // current device; a previous of Unknown triggers neither action.
    if (m && previous == Presence::Absent && m->id != current_device) {
        step.action = SwitchStep::Action::ToSpeaker;
        step.output_id = m->id;
        step.output_desc = m->description;
    } else if (!m && previous == Presence::Present && !current_device.empty() &&
               std::none_of(outputs.begin(), outputs.end(),
                            [&](const Output& o) { return o.id == current_device; })) {
        // Returns to the default only when the speaker has gone and the current device is also
        // missing from the outputs; a current device still listed is left in place.
        step.action = SwitchStep::Action::ToDefault;
    }
    return step;
}

}  // namespace zelvo::bt
