/*
 * Lays out one row of the table guide by mapping each programme onto kGridColumns half-hour
 * columns from t0. Programmes are handled in input order, and the owner array records which cell
 * holds each column. A programme whose first column is already taken moves to the next free column
 * inside its span. If no such column exists, it is folded into the cell that owns its first
 * column.
 */
#include "core/recording/grid_layout.h"

#include <QDateTime>
#include <QLocale>
#include <array>
#include <cmath>

#include "core/recording/schedule.h"

namespace zelvo::recording {
namespace {

QString local(double t, const QString& format) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toLocalTime(), format);
}

}  // namespace

double grid_t0(double now, int offset_hours) {
    // Flooring is by whole kSlot seconds since the epoch; for example, now 5000 with offset 1
    // gives floor(5000/1800)·1800 = 3600, plus 3600 = 7200.
    return std::floor(now / kSlot) * kSlot + offset_hours * 3600.0;
}

std::vector<GridCell> layout_row(const std::vector<GridProgram>& programs, double t0, double now,
                                 const std::function<bool(double start)>& marked) {
    std::vector<GridCell> cells;
    std::array<int, kGridColumns> owner;
    owner.fill(-1);
    const double t_end = t0 + kGridColumns * kSlot;
    for (const auto& p : programs) {
        // An unknown stop of 0 makes the programme one slot long.
        const double end = p.stop > 0 ? p.stop : p.start + kSlot;
        if (end <= t0 || p.start >= t_end) continue;
        // A start before t0 clamps to column 0, and c1 rounds the end up, capped at kGridColumns;
        // for example, t0 0, start 2700 and end 6300 give c0 1 and c1 ceil(3.5) = 4.
        int c0 = p.start < t0 ? 0 : static_cast<int>(std::floor((p.start - t0) / kSlot));
        int c1 = static_cast<int>(std::min<double>(kGridColumns, std::ceil((end - t0) / kSlot)));
        c1 = std::max(c1, c0 + 1);
        const QString title = QString::fromStdString(p.title);
        if (owner[static_cast<std::size_t>(c0)] >= 0) {
            int free = -1;
            for (int c = c0 + 1; c < c1 && c < kGridColumns; ++c)
                if (owner[static_cast<std::size_t>(c)] < 0) {
                    free = c;
                    break;
                }
            // With no free column in its span, the programme gets no cell of its own and only adds
            // its time and title to the owning cell's text and tooltip.
            if (free < 0) {
                auto& cell = cells[static_cast<std::size_t>(owner[static_cast<std::size_t>(c0)])];
                cell.text += QStringLiteral("  •  ") + local(p.start, QStringLiteral("HH:mm")) + QLatin1Char(' ') + title;
                cell.tooltip += QStringLiteral("\n\n") + title + QStringLiteral(" — ") + local(p.start, QStringLiteral("HH:mm"));
                continue;
            }
            c0 = free;
        }
        // The span stops at the first column already owned, so two cells never cover the same
        // column.
        int last = c0;
        while (last < c1 && last < kGridColumns && owner[static_cast<std::size_t>(last)] < 0) ++last;
        GridCell cell;
        cell.column = c0;
        cell.span = last - c0;
        cell.start = p.start;
        cell.stop = p.stop;
        cell.end = end;
        cell.title = p.title;
        cell.on_air = p.start <= now && now < end;
        cell.finished = end <= now;
        const QString mark = marked && marked(p.start) ? QStringLiteral("● ") : QString();
        cell.text = mark + local(p.start, QStringLiteral("HH:mm")) + QStringLiteral("  ") + title;
        cell.tooltip = title + QLatin1Char('\n') + local(p.start, QStringLiteral("dd/MM HH:mm")) + QStringLiteral("–") +
                       local(end, QStringLiteral("HH:mm")) + QStringLiteral("\n\n") +
                       QString::fromStdString(p.desc).left(400);
        // The index stored is the position the cell is about to take in cells, which later
        // collisions use to find it.
        for (int c = c0; c < last; ++c) owner[static_cast<std::size_t>(c)] = static_cast<int>(cells.size());
        cells.push_back(std::move(cell));
    }
    return cells;
}

QString grid_info(int rows) {
    // The cap note is added once rows reach kGridMaxRows, which is 400.
    if (rows <= 0) return QStringLiteral("Nenhum canal com guia. Configure ou atualize o EPG (tecla G).");
    QString text = QString::number(rows) + QStringLiteral(" canais com guia");
    if (rows >= kGridMaxRows) text += QStringLiteral(" (mostrando os primeiros 400)");
    return text;
}

}  // namespace zelvo::recording
