/*
 * Computes the on-screen texts and rectangles from plain values: the programme banner lines and
 * badge, the places of the banner, channel overlay and episode card inside the video rectangle,
 * and the filtered rows of the overlay.
 */
#include "core/r33/osd.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "core/r33/names.h"

namespace zelvo::r33 {
namespace {
QString qv(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); }
}  // namespace

QString clock_text(double epoch_seconds) {
    // Fractional seconds are floored first, so 59.9 stays within the same minute.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(epoch_seconds))).toString(QStringLiteral("HH:mm"));
}

BannerLines banner_lines(const std::optional<epg::EpgProgramInfo>& current,
                         const std::optional<epg::EpgProgramInfo>& next, bool has_name, double now_seconds) {
    BannerLines out;
    if (current) {
        // A stop of 0 or less counts as unknown: the range shows with an empty end and no bar.
        const bool has_stop = current->stop > 0;
        out.current = QStringLiteral("Agora  %1–%2  %3")
                          .arg(clock_text(current->start), has_stop ? clock_text(current->stop) : QString(),
                               qv(current->title));
        // The stop-after-start check also keeps the division below from dividing by zero.
        if (has_stop && current->stop > current->start) {
            // E.g. start 1000, stop 4600, now 2800 gives 50; times outside the programme clamp to
            // 0 or 100.
            const double pct = (now_seconds - current->start) / (current->stop - current->start) * 100.0;
            out.percent = static_cast<int>(std::clamp(pct, 0.0, 100.0));
        }
    } else if (has_name) {
        out.current = QStringLiteral("Sem guia de programação para este canal");
    }
    if (next) out.next = QStringLiteral("A seguir  %1  %2").arg(clock_text(next->start), qv(next->title));
    return out;
}

QString banner_badge(bool recording, long long delay_seconds) {
    QString badge = recording ? QStringLiteral("● REC") : QString();
    // Same 5 s threshold as go_live_text; with recording on, both badges share the text, two
    // blanks apart.
    if (delay_seconds > 5) {
        if (!badge.isEmpty()) badge += QStringLiteral("  ");
        badge += QStringLiteral("⏸ -") + QString::fromStdString(_fmt(delay_seconds));
    }
    return badge;
}

QRect banner_rect(const QRect& video, int height) {
    // 70% of the video width held between 360 and 760, e.g. a 1920 wide video gives 1344 and so
    // 760; a video narrower than 360 still gets 360.
    const int width = std::clamp(video.width() * 70 / 100, 360, 760);
    const int x = video.x() + (video.width() - width) / 2;
    // The bottom margin is a fourteenth of the video height, at least 24; e.g. 1080 high gives 77.
    const int bottom = video.y() + video.height() - std::max(24, video.height() / 14);
    return {x, bottom - height, width, height};
}

QRect overlay_rect(const QRect& video) {
    const int width = std::clamp(video.width() * 32 / 100, 300, 460);
    // Top-left with a 16 px margin; height is the video height minus 32, at least 300.
    return {video.x() + 16, video.y() + 16, width, std::max(300, video.height() - 32)};
}

QRect episode_card_rect(const QRect& video, int height) {
    constexpr int kWidth = 380;
    const int right = video.x() + video.width() - 24;
    const int bottom = video.y() + video.height() - 40;
    // Fixed 380 wide, 24 from the video's right edge and 40 from its bottom.
    return {right - kWidth, bottom - height, kWidth, height};
}

std::vector<std::size_t> overlay_matches(std::size_t count, const std::function<std::string_view(std::size_t)>& name,
                                         const QString& filter) {
    std::vector<std::size_t> out;
    const QString needle = filter.toLower();
    // The scan stops once kOverlayCap matches are found, so an empty filter gives the first 1500
    // positions.
    for (std::size_t i = 0; i < count && out.size() < kOverlayCap; ++i) {
        if (needle.isEmpty()) {
            out.push_back(i);
            continue;
        }
        const std::string_view n = name(i);
        // An empty name is matched as "Canal", so filtering for "can" finds unnamed entries.
        const QString shown = n.empty() ? QStringLiteral("Canal") : qv(n);
        if (shown.toLower().contains(needle)) out.push_back(i);
    }
    return out;
}

QString overlay_item_text(std::size_t position, std::string_view name, const QString& program_title) {
    // The position is right-aligned in four characters: 7 gives "   7  Name"; wider numbers are
    // not cut.
    QString text = QStringLiteral("%1  %2").arg(static_cast<qulonglong>(position), 4).arg(qv(name));
    if (!program_title.isEmpty()) text += QStringLiteral("\n        ") + program_title;
    return text;
}

}  // namespace zelvo::r33
