#pragma once
// Texts and places of the on-screen cards (banner, channel overlay, next-episode card), kept apart
// from the widgets so that the rules can be checked without a screen.
#include <QRect>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/epg/epg_index.h"

namespace zelvo::r33 {

// "HH:MM" of an epoch second in local time.
QString clock_text(double epoch_seconds);

struct BannerLines {
    QString current;             // "Agora  ..." or "Sem guia ..." (empty without a name)
    std::optional<int> percent;  // the bar, 0..100; none hides it
    QString next;                // empty hides the line
};
BannerLines banner_lines(const std::optional<epg::EpgProgramInfo>& current,
                         const std::optional<epg::EpgProgramInfo>& next, bool has_name, double now_seconds);

// "● REC" while recording, "⏸ -MM:SS" once the delay behind live passes 5 s.
QString banner_badge(bool recording, long long delay_seconds);

// Where the banner of that height goes over the video (global coordinates).
QRect banner_rect(const QRect& video, int height);
QRect overlay_rect(const QRect& video);
QRect episode_card_rect(const QRect& video, int height);

inline constexpr std::size_t kOverlayCap = 1500;
inline constexpr std::size_t kOverlayFallbackScan = 3000;

// Positions (into names) whose lower-cased name, or "Canal" when empty, holds the filter; at most
// kOverlayCap, in list order.
std::vector<std::size_t> overlay_matches(std::size_t count, const std::function<std::string_view(std::size_t)>& name,
                                         const QString& filter);
// "{pos:>4}  {name}" and, with a programme title, a line break, eight blanks and the title.
QString overlay_item_text(std::size_t position, std::string_view name, const QString& program_title);

}  // namespace zelvo::r33
