#pragma once
// The table-style guide: 16 half-hour columns of the chosen channels' programmes, watching,
// catch-up and scheduling from a cell. The TV guide's fallback.
#include <QDialog>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "core/recording/grid_layout.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zelvo {
class Scheduler;
namespace host {
struct Host;
class Guide;
}  // namespace host
namespace r32 {
class R32Manager;
}

class EpgGridDialog : public QDialog {
    Q_OBJECT
public:
    EpgGridDialog(QWidget* parent, host::Host& host, r32::R32Manager& r32, Scheduler& scheduler, host::Guide* guide);

    void rebuild();
    // The programme of a cell of the table, or null.
    const recording::GridCell* cell_at(int row, int column) const;
    const Channel* channel_of_row(int row) const;
    // What double-click and the context entries do.
    void activate(int row, int column);
    void watch(int row, int column);
    void schedule(int row, int column, bool record);
    // The context entries for a cell: texts in order.
    QStringList context_entries(int row, int column) const;
    void run_context_entry(int row, int column, const QString& entry);

    QComboBox* channels_choice = nullptr;
    QComboBox* start_choice = nullptr;
    QLabel* info = nullptr;
    QPushButton* scheduled_button = nullptr;
    QTableWidget* table = nullptr;

private:
    struct Row {
        Channel channel;
        std::vector<recording::GridCell> cells;
    };
    // Records of shown_list_, not copies (the whole list may be 100k channels).
    std::vector<const Channel*> chosen_channels();
    double now() const;

    host::Host& host_;
    r32::R32Manager& r32_;
    Scheduler& scheduler_;
    host::Guide* guide_;
    std::vector<Row> rows_;
    ChannelList shown_list_;
};

}  // namespace zelvo
