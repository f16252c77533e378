#pragma once
// Backup archives of the data folder and their restore. A restore first validates every entry into
// a staging folder, then commits under a journal, so a damaged archive changes nothing and a crash
// mid-commit is finished at the next start.
#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::backup {

// The files a backup holds, relative to the data folder, in archive order.
inline constexpr std::array<const char*, 17> BACKUP_FILES = {
    "favorites.json",
    "pip_favorites.json",
    "settings.json",
    "playlists.json",
    "r32_settings.json",
    "r33_settings.json",
    "r33_schedule.json",
    "channel_health.json",
    "complete_suite/history.json",
    "complete_suite/profiles.json",
    "complete_suite/favorite_collections.json",
    "complete_suite/parental.json",
    "complete_suite/suite_settings.json",
    "complete_suite/provider.json",
    "complete_suite/sync.json",
    "complete_suite/update.json",
    "complete_suite/epg_config.json",
};

inline constexpr const char* INFO_ENTRY = "backup_info.json";
inline constexpr const char* SECRETS_ENTRY = "secrets.json";
inline constexpr const char* APP_NAME = "ZELVO Stream Player";
inline constexpr const char* BACKUP_VERSION = "2.1.50";
// Inside the data folder: the staged files and, during a commit, the journal naming them.
inline constexpr const char* STAGING_DIR = ".restore_staging";
inline constexpr const char* JOURNAL_FILE = ".restore_journal.json";

// Limits of what a restore reads, whatever an archive's headers claim.
inline constexpr std::uint64_t MAX_ENTRY_BYTES = 256ull << 20;
inline constexpr std::uint64_t MAX_TOTAL_BYTES = 512ull << 20;
inline constexpr std::uint64_t MAX_SMALL_ENTRY_BYTES = 1ull << 20;

// The text shown to the user; never holds a secret or a full path.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the archive to target through a temporary file beside it, renamed over target only once
// complete; a failure leaves no file and whatever was at target untouched. Pending saves of the
// live stores are flushed first (call on the window thread). Returns target.
std::filesystem::path create_backup(const std::filesystem::path& target, bool include_secrets,
                                    const std::filesystem::path& data_dir);
std::filesystem::path create_backup(const std::filesystem::path& target, bool include_secrets);

// How a staged file replaces its target; the default is std::filesystem::rename.
using RenameStep = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Validates every entry into staging, then commits. Returns the relative paths restored. After a
// commit the restored files are sealed for this process (storage::seal_paths). Throws BackupError.
std::vector<std::string> restore_backup(const std::filesystem::path& source, const std::filesystem::path& data_dir,
                                        const RenameStep& rename = {});
std::vector<std::string> restore_backup(const std::filesystem::path& source);

// At start, before anything is read: finishes a commit a crash interrupted and clears a staging
// folder left behind. True when a journal was found and completed.
bool complete_pending_restore(const std::filesystem::path& data_dir);

}  // namespace zelvo::backup
