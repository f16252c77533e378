#pragma once
// The launcher's duties around the player: a fresh start-up report, the working folder, and on an
// abnormal end the full report in "startup_error.log" plus its tail in an error box.
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

namespace zelvo::launcher {

inline constexpr int kTailChars = 1800;
inline constexpr const char* kBoxTitle = "ZELVO Stream Player - erro";
inline constexpr const char* kStartupErrorFile = "startup_error.log";
inline constexpr const char* kFatalErrorFile = "fatal_error.log";

struct Options {
    std::filesystem::path base_folder;  // made the working folder before the player starts
    std::filesystem::path data_folder;
    std::function<int()> run_player;    // returns the player's exit status
    std::function<void(const QString& title, const QString& text)> show_box;
};

// The last `count` characters (code points) of a UTF-8 text.
std::string tail_chars(const std::string& text, std::size_t count);
// The box text for a report and the report file.
QString build_message(const std::string& report, const std::filesystem::path& report_file);

// Runs the player inside the guard; returns 0 after a normal and an abnormal end alike.
int run(const Options& options);

}  // namespace zelvo::launcher
