/*
 * Builds the catch-up window for one channel. It lists past guide programmes, offers a spin box
 * for going back a number of hours, and shows a server time-zone offset. A double-click, the
 * selected-programme button and the hours button all end in play. play saves the offset, asks
 * r32::build_catchup_url for an address, hands a renamed copy of the channel to the manager's
 * _play and then accepts the dialog. The item data roles carry each programme's start, end and
 * title from construction to play_item.
 */
#include "features/recordings/catchup_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_log.h"
#include "core/epg/epg_channel.h"
#include "core/epg/epg_index.h"
#include "core/r32_settings.h"
#include "core/recording/schedule.h"
#include "core/redact.h"
#include "features/features_r32/r32_manager.h"
#include "host/clock.h"
#include "host/guide.h"

namespace zelvo {
namespace {

// Item data roles for a programme's start and end, in seconds since the epoch, and its display
// title. An item without kStart data is the placeholder row, and play_item ignores it.
constexpr int kStart = Qt::UserRole;
constexpr int kEnd = Qt::UserRole + 1;
constexpr int kTitle = Qt::UserRole + 2;

// Formats epoch seconds as local time with the system locale. The cast to qint64 drops any
// fractional seconds.
QString local_text(double seconds, const QString& format) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toLocalTime(), format);
}

// Returns past programmes from the guide for the channel, limited to the given days. The first
// candidate id with a non-empty programme list wins. A null guide, a null index or no matching
// list gives an empty vector.
std::vector<recording::PastProgram> guide_programmes(host::Guide* guide, const Channel& channel, double now,
                                                     long long days) {
    if (!guide) return {};
    const auto index = guide->index();
    if (!index) return {};
    // Candidates are tried in the order epg_candidates returns them, and the loop stops at the
    // first id that has programmes.
    for (const auto& id : epg::epg_candidates(*index, epg::epg_keys(channel))) {
        const auto* list = index->find_programs(id);
        if (list && !list->empty()) return recording::past_programs(*list, now, days);
    }
    return {};
}

}  // namespace

CatchupDialog::CatchupDialog(QWidget* parent, Channel channel, r32::CatchupInfo info, host::Guide* guide,
                             const host::Clock& clock, r32::R32Manager& r32)
    : QDialog(parent), channel_(std::move(channel)), info_(std::move(info)), clock_(clock), r32_(r32) {
    setObjectName(QStringLiteral("catchup_dialog"));
    const QString name = QString::fromUtf8(channel_.name());
    setWindowTitle(QStringLiteral("Catch-up — ") + name);
    resize(620, 560);
    auto* column = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("<b>%1</b> • modo <code>%2</code> • até %3 dia(s) para trás")
                                  .arg(name.toHtmlEscaped(), QString::fromStdString(info_.mode).toHtmlEscaped())
                                  .arg(info_.days));
    header->setObjectName(QStringLiteral("catchup_header"));
    column->addWidget(header);

    programmes = new QListWidget;
    programmes->setObjectName(QStringLiteral("catchup_programmes"));
    // The clock is read once here, so every listed programme is judged as past against the same
    // moment.
    const double now = static_cast<double>(clock_.now().toSecsSinceEpoch());
    const auto past = guide_programmes(guide, channel_, now, info_.days);
    for (const auto& p : past) {
        // An empty title shows a dash, and that dash is also the title play receives for this
        // item.
        const QString title = p.title.empty() ? QStringLiteral("—") : QString::fromStdString(p.title);
        auto* item = new QListWidgetItem(local_text(p.start, QStringLiteral("ddd dd/MM HH:mm")) + QStringLiteral("  ") + title);
        item->setData(kStart, p.start);
        item->setData(kEnd, p.end);
        item->setData(kTitle, title);
        programmes->addItem(item);
    }
    // This placeholder has no item flags, so it cannot be selected. It also carries no kStart
    // data, so play_item skips it even if it becomes current.
    if (past.empty()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("Sem guia (EPG) para este canal — use \"Voltar no tempo\" abaixo."));
        item->setFlags(Qt::NoItemFlags);
        programmes->addItem(item);
    }
    connect(programmes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { play_item(item); });
    column->addWidget(programmes, 1);

    auto* back_row = new QHBoxLayout;
    back_row->addWidget(new QLabel(QStringLiteral("Voltar no tempo:")));
    hours = new QSpinBox;
    hours->setObjectName(QStringLiteral("catchup_hours"));
    // The upper bound comes from catchup_max_hours for the advertised days. The lower bound of 1
    // keeps the requested window from being empty.
    hours->setRange(1, recording::catchup_max_hours(info_.days));
    hours->setSuffix(QStringLiteral(" h atrás"));
    back_row->addWidget(hours);
    watch_back = new QPushButton(QStringLiteral("▶ Assistir a partir daí"));
    watch_back->setObjectName(QStringLiteral("catchup_watch_back"));
    connect(watch_back, &QPushButton::clicked, this, [this] {
        // The time is read at click time, not at construction, so a dialog left open still goes
        // back from the present. For example, h = 3 at epoch 10800 plays from 0 to 10800.
        const double at = static_cast<double>(clock_.now().toSecsSinceEpoch());
        const int h = hours->value();
        play(at - h * 3600.0, at, QStringLiteral("%1 h atrás").arg(h));
    });
    back_row->addWidget(watch_back);
    back_row->addStretch(1);
    column->addLayout(back_row);

    auto* tz_row = new QHBoxLayout;
    tz_row->addWidget(new QLabel(QStringLiteral("Ajuste de fuso do servidor:")));
    offset = new QSpinBox;
    offset->setObjectName(QStringLiteral("catchup_offset"));
    offset->setRange(-12, 12);
    offset->setSuffix(QStringLiteral(" h"));
    // The stored offset is clamped to the spin box range before it is shown. For example, a saved
    // 15 appears as 12.
    offset->setValue(static_cast<int>(std::clamp<long long>(r32_.settings().catchup_tz_offset_hours(), -12, 12)));
    offset->setToolTip(QStringLiteral("Use se o programa começar adiantado/atrasado (servidores Xtream em outro fuso)."));
    tz_row->addWidget(offset);
    tz_row->addStretch(1);
    column->addLayout(tz_row);

    auto* buttons = new QHBoxLayout;
    watch_selected = new QPushButton(QStringLiteral("▶ Assistir programa selecionado"));
    watch_selected->setObjectName(QStringLiteral("catchup_watch_selected"));
    // currentItem may be null or the placeholder row, and play_item returns quietly for both.
    connect(watch_selected, &QPushButton::clicked, this, [this] { play_item(programmes->currentItem()); });
    close_button = new QPushButton(QStringLiteral("Fechar"));
    close_button->setObjectName(QStringLiteral("catchup_close"));
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(watch_selected);
    buttons->addWidget(close_button);
    column->addLayout(buttons);
}

void CatchupDialog::play_item(QListWidgetItem* item) {
    // Rejects null items and items without a start time, which covers the placeholder row.
    if (!item || !item->data(kStart).isValid()) return;
    play(item->data(kStart).toDouble(), item->data(kEnd).toDouble(), item->data(kTitle).toString());
}

bool CatchupDialog::play(double start, double end, const QString& title) {
    // The offset is saved before the address is built, so the choice persists even when building
    // fails.
    r32_.settings().set("catchup_tz_offset_hours", offset->value());
    r32_.save();
    const double now = static_cast<double>(clock_.now().toSecsSinceEpoch());
    // The offset in whole hours goes to the URL builder together with the window and the current
    // time.
    const auto url = r32::build_catchup_url(channel_, start, end, now, offset->value());
    if (!url) {
        QMessageBox::warning(this, QStringLiteral("Catch-up"),
                             QStringLiteral("Não foi possível montar o endereço de catch-up deste canal."));
        return false;
    }
    app_log::info("Catch-up: " + redact_url(*url) + " inicio=" +
                  local_text(start, QStringLiteral("yyyy-MM-dd HH:mm")).toStdString());
    // channel_ itself stays unchanged. A shared copy gets the catch-up URL and a name made of a
    // rewind mark, the channel name and the title, so the player can show it apart from the live
    // channel.
    auto copy = std::make_shared<Channel>(channel_);
    copy->set_url(*url);
    copy->set_name((QStringLiteral("⏪ ") + QString::fromUtf8(channel_.name()) + QStringLiteral(" — ") + title).toStdString());
    r32_._play(copy);
    // Accepting closes the dialog, which ends the modal exec in open_catchup.
    accept();
    return true;
}

}  // namespace zelvo
