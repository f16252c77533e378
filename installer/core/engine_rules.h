#pragma once
// The installation engine's portable rules: component table, download addresses, checksum files,
// Windows argument quoting, the player-process match, free space, log and manifest time stamps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::install::engine {

inline constexpr uint64_t kMinFreeBytes = 1500ull * 1024 * 1024;  // 1,572,864,000

struct Component {
    const char* file;   // name in the installer cache, the offline folder and the manifest
    const char* label;
    uint64_t min_bytes;
    const char* url;    // the publisher's official address
    // Ceiling of a download, several times the publisher's file: past it the transfer is cut.
    uint64_t max_bytes;
};

const Component& vlc_archive();
const Component& vlc_checksum();
const Component& vc_redist();
// The outside runtime files of an offline package, in manifest order.
std::vector<Component> offline_components();

// url with its scheme and host replaced by `base` (e.g. "http://127.0.0.1:8080"); url itself when base
// is empty. The path always stays the publisher's.
std::string with_base(std::string_view url, std::string_view base);

// The first run of exactly 64 hex digits standing as a whole word, lower-cased.
std::optional<std::string> checksum_from_text(std::string_view text);

// One argument quoted by the rules CommandLineToArgvW undoes; a command line of program and args.
std::string quote_windows_arg(std::string_view arg);
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// A running player: image "ZELVO_Start.exe" whose command line names the launcher or the product.
bool is_player_process(std::string_view image_name, std::string_view command_line);

bool enough_free_space(uint64_t free_bytes);

struct LocalTime {
    int year, month, day, hour, minute, second;
    uint32_t ticks;          // 100 ns units within the second (0..9,999,999)
    int offset_minutes;      // local time minus UTC
};
std::string log_stamp(const LocalTime& t);      // "yyyy-MM-dd HH:mm:ss"
std::string iso_created(const LocalTime& t);    // "yyyy-MM-ddTHH:mm:ss.fffffff+hh:mm"

// The installed-files inventory: "FullName","Length" and one line per file, every field quoted.
struct InventoryFile {
    std::string path;
    uint64_t size;
};
std::string inventory_csv(const std::vector<InventoryFile>& files);

// "6.9.2" from the Qt load check's line "Qt 6.9.2 ..."; empty when no such line.
std::string qt_version_from(const std::vector<std::string>& lines);

// Size in MiB rounded half to even to one decimal place, without a trailing ".0".
std::string size_mb_text(uint64_t bytes);

// "Qt runtime" digest list written by the packer: lines "<64 hex>  <relative/path>".
struct DigestLine {
    std::string sha256;
    std::string path;
};
std::optional<std::vector<DigestLine>> parse_digest_list(std::string_view text);

}  // namespace zelvo::install::engine
