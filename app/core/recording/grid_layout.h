#pragma once
// The table guide's cells: 16 half-hour columns from T0; each programme overlapping them gets a
// cell over its slots, or shares the cell already holding its first slot.
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace zelvo::recording {

inline constexpr int kGridColumns = 16;
inline constexpr int kGridMaxRows = 400;

struct GridProgram {
    double start = 0;
    double stop = 0;  // 0 when unknown
    std::string title;
    std::string desc;
};

struct GridCell {
    int column = 0;
    int span = 1;
    QString text;
    QString tooltip;
    double start = 0;
    double stop = 0;  // as the guide gave it
    double end = 0;   // stop, or start + 1800
    std::string title;
    bool on_air = false;
    bool finished = false;
};

// Now floored to a whole half hour, plus offset hours.
double grid_t0(double now, int offset_hours);
// The cells of one row; marked tells whether a schedule item exists for a programme start.
std::vector<GridCell> layout_row(const std::vector<GridProgram>& programs, double t0, double now,
                                 const std::function<bool(double start)>& marked = {});
// The info label for a number of rows.
QString grid_info(int rows);

}  // namespace zelvo::recording
