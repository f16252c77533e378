// Backup and restore of a data folder with a large history and health file (time and peak RSS,
// run with two sizes to see whether memory follows the files), and the groups page's ordering of
// 20,000 groups with aliases and an order. Usage: backup_bench [history_mb] [health_mb]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/backup/backup.h"
#include "core/organizer.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// ru_maxrss is the high-water mark of resident memory, in kilobytes on Linux. Each print shows the
// peak so far, never the current size.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// An object of about mb megabytes, written piece by piece so the generator holds none of it.
void write_big_object(const fs::path& file, int mb, const char* kind) {
    std::ofstream out(file, std::ios::binary);
    out << "{\n  \"" << kind << "\": [\n";
    // Megabytes to bytes: 100 gives 104,857,600.
    const std::uint64_t target = static_cast<std::uint64_t>(mb) << 20;
    std::uint64_t written = 0;
    // Counts only row bytes, not the header and footer, and stops once the target is reached. The
    // file overshoots it by less than one row.
    for (int i = 0; written < target; ++i) {
        // The comma goes before every row but the first, which keeps the array valid JSON.
        std::string row = std::string(i ? ",\n" : "") + "    {\"url\": \"http://example.test/live/user/pass/" +
                          std::to_string(i) + ".ts\", \"name\": \"Canal " + std::to_string(i) +
                          " ação\", \"ts\": 1765000000.5, \"ok\": true}";
        out << row;
        written += row.size();
    }
    out << "\n  ]\n}";
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system CPU time, so the CPU figure can be compared with wall time.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi turns a non-number into 0; with 0, the loop writes no rows and leaves an empty array.
    const int history_mb = argc > 1 ? std::atoi(argv[1]) : 100;
    const int health_mb = argc > 2 ? std::atoi(argv[2]) : 20;
    // The process id in the folder name keeps runs that happen at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("zelvo-backup-bench-" + std::to_string(::getpid()));
    const fs::path data = root / "data";
    fs::create_directories(data / "complete_suite");
    write_big_object(data / "complete_suite/history.json", history_mb, "history");
    write_big_object(data / "channel_health.json", health_mb, "health");
    for (const char* rel : {"settings.json", "r33_settings.json", "complete_suite/profiles.json"})
        std::ofstream(data / rel) << "{\"a\": 1}";
    std::ofstream(data / "favorites.json") << "[\"http://x/1\"]";
    std::printf("data: history %d MB, channel_health %d MB\n", history_mb, health_mb);
    std::printf("peak_rss_after_generating_kb %ld\n", peak_rss_kb());

    auto t = std::chrono::steady_clock::now();
    double cpu = cpu_seconds();
    backup::create_backup(root / "b.zip", false, data);
    std::printf("create_backup_s %.2f (archive %.1f MB)\n", seconds_since(t),
                static_cast<double>(fs::file_size(root / "b.zip")) / (1 << 20));
    std::printf("create_backup_cpu_s %.2f\n", cpu_seconds() - cpu);
    std::printf("peak_rss_after_backup_kb %ld\n", peak_rss_kb());

    t = std::chrono::steady_clock::now();
    cpu = cpu_seconds();
    const auto restored = backup::restore_backup(root / "b.zip", data);
    std::printf("restore_backup_s %.2f (%zu files)\n", seconds_since(t), restored.size());
    std::printf("restore_backup_cpu_s %.2f\n", cpu_seconds() - cpu);
    std::printf("peak_rss_after_restore_kb %ld\n", peak_rss_kb());

    organizer::Arrangement a;
    std::vector<std::string> groups;
    // The fixed seed gives the same group names on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        groups.push_back("Grupo " + std::to_string(rng() % 1000000) + " " + std::to_string(i));
        // Every second group gets an alias, every third goes into the order and every fiftieth is
        // hidden. Out of 20,000 that makes 10,000, 6,667 and 400.
        if (i % 2 == 0) a.group_alias[groups.back()] = "Álias " + std::to_string(rng() % 100000);
        if (i % 3 == 0) a.group_order.push_back(groups.back());
        if (i % 50 == 0) a.group_hidden.insert(groups.back());
    }
    t = std::chrono::steady_clock::now();
    std::size_t shown = 0;
    // Ten runs; shown keeps the size from the last one.
    for (int k = 0; k < 10; ++k) shown = organizer::order_groups(a, groups).size();
    // Total seconds × 100 equals seconds × 1000 / 10, the average milliseconds per call. A 0.5 s
    // total prints as 50.
    std::printf("order_groups_20000_ms %.2f (%zu shown)\n", seconds_since(t) * 100.0, shown);
    storage::unseal_paths();
    // Removes the generated data and the archive together.
    fs::remove_all(root);
    return 0;
}
