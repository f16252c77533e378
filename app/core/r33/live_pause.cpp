/*
 * Decides how a live opening plays (direct, through the disk buffer, or direct for lack of disk
 * space), prepares the buffer folder, and tracks how long the picture has been paused, turning
 * that delay into the go-live button text. LiveDelay needs observe() with the pause state on each
 * change or poll; seconds() counts a pause still running up to now_ms.
 */
#include "core/r33/live_pause.h"

#include <QString>
#include <system_error>

#include "core/r33/names.h"

namespace zelvo::r33 {

PauseMode pause_mode(bool option_on, bool live, std::string_view url, std::uint64_t free_bytes) {
    if (!option_on || !live) return PauseMode::Direct;
    const QString u = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
    // Only http and https addresses in any letter case qualify; other schemes play direct whatever
    // the disk.
    if (!u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return PauseMode::Direct;
    // Reached only with the option on, live and http(s); e.g. 1 GiB free gives LowDisk.
    return free_bytes >= kMinFreeBytes ? PauseMode::Buffered : PauseMode::LowDisk;
}

std::uint64_t free_space(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that cannot be made reads as no space, which pause_mode turns into LowDisk.
    if (ec) return 0;
    const auto info = std::filesystem::space(folder, ec);
    return ec ? 0 : static_cast<std::uint64_t>(info.available);
}

void empty_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        // Each entry is removed on its own with errors ignored, so one that fails does not stop
        // the rest.
        std::filesystem::remove_all(it->path(), ignored);
    }
}

void LiveDelay::observe(bool paused, std::int64_t now_ms) {
    if (paused) {
        // Only the first paused observation sets the start, so repeated paused polls keep counting
        // from it.
        if (!paused_since_) paused_since_ = now_ms;
    } else if (paused_since_) {
        // E.g. paused at 1000 ms and seen playing at 4500 ms adds 3500 ms.
        accumulated_ms_ += now_ms - *paused_since_;
        paused_since_.reset();
    }
}

long long LiveDelay::seconds(std::int64_t now_ms) const {
    const std::int64_t running = paused_since_ ? now_ms - *paused_since_ : 0;
    // Integer division truncates: 5999 ms gives 5 s.
    return (accumulated_ms_ + running) / 1000;
}

QString go_live_text(bool live, long long delay_seconds) {
    // Strictly more than 5 s: a delay of exactly 5 s still hides the button.
    if (!live || delay_seconds <= kLiveDelayShownAfter) return {};
    return QStringLiteral("⏭ Ao vivo  -") + QString::fromStdString(_fmt(delay_seconds));
}

}  // namespace zelvo::r33
