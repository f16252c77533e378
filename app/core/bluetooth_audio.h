#pragma once
// Bluetooth speakers without any system: naming, grouping of a device's profiles, matching a
// speaker to the player's audio outputs and the automatic switch's rule.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::bt {

// One audio endpoint of a paired device as the system lists it (a profile's filter on Windows, a
// device object on BlueZ).
struct Filter {
    std::string path;
    std::string name;
    // The physical device (container id, Bluetooth address); empty groups by name.
    std::string container;
    // What the system says of the link; nullopt where it says nothing (Windows).
    std::optional<bool> link_up;
    // Found by discovery and not paired yet.
    bool fresh = false;
};

struct Output {
    std::string id;
    std::string description;
};

struct BtSpeaker {
    std::string name;
    std::string key;
    std::vector<std::string> paths;
    std::string output_id;
    std::string output_desc;
    std::optional<bool> link_up;
    bool fresh = false;
    bool connected() const { return !output_id.empty(); }
};

// The trimmed name without profile suffixes (up to three removals); the trimmed input when nothing
// would remain.
std::string base_name(std::string_view name);
// Lower case, every run of characters other than a-z and 0-9 one space, trimmed.
std::string normalise(std::string_view text);
// The output carrying the speaker: containment of the normalised base name, the stereo output
// before a hands-free one, else the first.
std::optional<Output> match_output(std::string_view speaker_name, const std::vector<Output>& outputs);
// Speakers from filters: grouped by container (else lower-cased base name), the shortest base
// name, every path, sorted by lower-cased name. A filter whose link is known to be down gets no
// output even when one matches.
std::vector<BtSpeaker> group_speakers(const std::vector<Filter>& filters, const std::vector<Output>& outputs);
// Paths of the Bluetooth stereo and hands-free audio filters.
bool is_bt_audio_path(std::string_view path);
// The path's last n characters (for logs).
std::string path_tail(std::string_view path, std::size_t n = 40);
// A GUID in memory order (Data1..Data3 little-endian) as lower-case 8-4-4-4-12 text.
std::string container_text(const std::array<std::uint8_t, 16>& guid);
// The one-shot request's input buffer: property set, id, flags.
std::array<std::uint8_t, 24> ks_request(std::uint32_t id);
constexpr std::uint32_t kReconnect = 0;
constexpr std::uint32_t kDisconnect = 1;

// The last speaker's presence among the outputs.
enum class Presence { Unknown, Present, Absent };
struct SwitchStep {
    enum class Action { None, ToSpeaker, ToDefault };
    Action action = Action::None;
    Presence presence = Presence::Unknown;  // what the next tick compares with
    std::string output_id;
    std::string output_desc;
};
// One tick of the automatic switch: only an observed change moves the sound.
SwitchStep auto_switch(Presence previous, std::string_view speaker_name, std::string_view current_device,
                       const std::vector<Output>& outputs);

}  // namespace zelvo::bt
