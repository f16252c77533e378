/*
 * Carries out scheduled recordings and reminders. start loads the schedule file, prunes old items
 * and starts a 10 s check timer plus a one-shot check after 3 s. Each check asks
 * recording::Schedule for due events: recordings start through RecordingsFeature, reminders open a
 * box, and other events become tray and OSD notices. The id of the recording a check started is
 * kept until RecordingsFeature reports a scheduled recording finished, so a failure can be marked
 * on that item. Changes are saved to the file as they happen. ScheduleListDialog shows the items
 * and removes them through Scheduler.
 */
#include "features/scheduler/scheduler.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/r32_settings.h"
#include "features/epg_grid/epg_grid_dialog.h"
#include "features/features_r32/r32_manager.h"
#include "features/recordings/recordings_feature.h"

namespace zelvo {
namespace {

using recording::Item;
using recording::Kind;

// Fractional seconds are dropped, then the time is shown in local time using the system locale.
QString local_text(double seconds, const QString& format) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toLocalTime(), format);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Only Remind maps to Remind; every other kind, None included, maps to Record, which is why
// scheduled and add rule out None first.
Kind kind_of(host::ScheduleKind kind) { return kind == host::ScheduleKind::Remind ? Kind::Remind : Kind::Record; }

}  // namespace

Scheduler::Scheduler(host::Host& host, r32::R32Manager& r32, RecordingsFeature& recordings,
                     const std::filesystem::path& data_dir, host::Guide* guide)
    : Feature(QStringLiteral("Agendador")),
      host_(host),
      r32_(r32),
      recordings_(recordings),
      guide_(guide),
      file_(data_dir / recording::kScheduleFile) {
    // Both timers are only set up here; start() starts them once the schedule is loaded.
    timer_.setInterval(10'000);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    first_check_.setSingleShot(true);
    first_check_.setInterval(3000);
    connect(&first_check_, &QTimer::timeout, this, [this] { check(); });
    // Only finishes of scheduled recordings matter, and only while a check has recorded an item
    // id. exchange clears the id whatever the outcome.
    connect(&recordings_, &RecordingsFeature::recording_finished, this, [this](bool ok, bool scheduled, const QString&) {
        if (!scheduled || recording_item_.empty()) return;
        const std::string id = std::exchange(recording_item_, {});
        // A successful finish needs nothing more. On failure, the file is saved and a notice shown
        // only when fail(id) reports it changed the item.
        if (ok || !schedule_.fail(id)) return;
        save();
        for (const auto& item : schedule_.items())
            if (item.id == id) notify(QStringLiteral("Gravação falhou"), q(item.channel_name()) + QStringLiteral(" — ") + q(item.title));
    });
}

Scheduler::~Scheduler() = default;

void Scheduler::start() {
    // Pruning uses the host clock's current time in whole seconds; the file is rewritten only when
    // prune removed something.
    schedule_ = recording::load_schedule(file_);
    if (schedule_.prune(static_cast<double>(host_.clock.now().toSecsSinceEpoch()))) save();
    timer_.start();
    first_check_.start();
    if (QAction* entry = host_.chrome.add_menu_action(host::Menu::R33, QStringLiteral("Gravações e lembretes agendados"),
                                                      [this] { open_list(host_.chrome.dialog_parent()); }))
        entry->setObjectName(QStringLiteral("action_r33_schedule"));
}

// Reminder boxes already closed were deleted on close, and their QPointers read null, so only live
// ones are closed.
void Scheduler::shutdown() {
    timer_.stop();
    first_check_.stop();
    for (auto& box : reminders_)
        if (box) box->close();
}

// A save error stays inside: it is logged and shown in the status bar. The changes stay in memory
// and are written by the next save that succeeds.
void Scheduler::save() {
    try {
        recording::save_schedule(file_, schedule_);
    } catch (const std::exception& e) {
        app_log::error(std::string("Falha ao salvar agenda: ") + e.what());
        host_.chrome.show_status(QStringLiteral("Não foi possível salvar os agendamentos: ") + QString::fromUtf8(e.what()));
    }
}

// The tray message is shown only when a tray exists; the OSD text stays 6000 ms. Exceptions are
// swallowed so a failed notice cannot break the check or finish handlers.
void Scheduler::notify(const QString& title, const QString& text) {
    try {
        if (auto* tray = r32_.tray()) tray->showMessage(title, text);
        r32_.osd(title + QStringLiteral(": ") + text, 6000);
    } catch (...) {
        swallowed("notificacao do agendador");
    }
}

const Item& Scheduler::add_item(Kind kind, const Channel& channel, double start, double stop, const std::string& title) {
    bool added = false;
    const Item& item = schedule_.add(kind, channel, title, start, stop, &added);
    // When add reports no new item, the returned item comes from schedule_, and nothing is logged
    // or saved.
    if (added) {
        app_log::info("Agendado " + std::string(recording::kind_name(kind)) + ": " + std::string(channel.name()) + " - " +
                      title + " em " + local_text(start, QStringLiteral("yyyy-MM-dd HH:mm")).toStdString());
        save();
    }
    return item;
}

void Scheduler::remove(const std::string& id) {
    if (schedule_.remove(id)) save();
}

bool Scheduler::scheduled(host::ScheduleKind kind, const std::string& channel_url, double start) const {
    return kind != host::ScheduleKind::None && schedule_.scheduled(kind_of(kind), channel_url, start);
}

// Returns false only for None or a channel without an address; an item that already existed still
// gives true.
bool Scheduler::add(host::ScheduleKind kind, const Channel& channel, double start, double stop, const std::string& title) {
    if (kind == host::ScheduleKind::None || channel.url().empty()) return false;
    add_item(kind_of(kind), channel, start, stop, title);
    return true;
}

double Scheduler::catchup_tz_offset_hours() const {
    return static_cast<double>(r32_.settings().catchup_tz_offset_hours());
}

void Scheduler::check() {
    // The clock is read in whole seconds, matching the double times stored on items.
    const double now = static_cast<double>(host_.clock.now().toSecsSinceEpoch());
    bool changed = false;
    const auto events = schedule_.check(
        now,
        [this](const Item& item, int minutes) {
            // The id is kept only when start_recording accepts, so the recording_finished handler
            // can match the finish to this item.
            const bool ok = recordings_.start_recording(item.channel(), minutes, q(item.title));
            if (ok) recording_item_ = item.id;
            return ok;
        },
        &changed);
    // Saved before the events are handled, so the file holds the new states even if a notice
    // throws.
    if (changed) save();
    for (const auto& e : events) {
        const QString name = q(e.item.channel_name());
        switch (e.type) {
        case recording::CheckEvent::Remind: remind(e.item); break;
        case recording::CheckEvent::Started:
            notify(QStringLiteral("● Gravação iniciada"), name + QStringLiteral(" — ") + q(e.item.title));
            break;
        case recording::CheckEvent::Refused:
            notify(QStringLiteral("Gravação não iniciada"),
                   name + QStringLiteral(" — já existe outra gravação em andamento ou a fonte recusou."));
            break;
        // Missed and done items give no notice.
        case recording::CheckEvent::Missed:
        case recording::CheckEvent::Done: break;
        }
    }
}

void Scheduler::remind(const Item& item) {
    const QString title = q(item.title);
    const QString name = q(item.channel_name());
    notify(QStringLiteral("⏰ Lembrete"), title + QStringLiteral(" começa agora em ") + name);
    // The box is non-modal so the player stays usable. It is deleted when closed, and the item is
    // captured by value for the watch button, so the button does not depend on the schedule
    // staying unchanged.
    auto* box = new QMessageBox(host_.chrome.dialog_parent());
    box->setObjectName(QStringLiteral("reminder_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Lembrete"));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>%1</b><br>%2 — %3")
                     .arg(title.toHtmlEscaped(), name.toHtmlEscaped(), local_text(item.start, QStringLiteral("HH:mm"))));
    QPushButton* watch_button = box->addButton(QStringLiteral("▶ Assistir agora"), QMessageBox::AcceptRole);
    watch_button->setObjectName(QStringLiteral("reminder_watch"));
    box->addButton(QStringLiteral("Fechar"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("reminder_close"));
    connect(watch_button, &QPushButton::clicked, this, [this, item] { watch(item); });
    // Entries for boxes already deleted are dropped before adding, so the list only grows with
    // open boxes.
    std::erase_if(reminders_, [](const QPointer<QMessageBox>& b) { return !b; });
    reminders_.emplace_back(box);
    // The box is translated before show, like the dialogs below.
    host_.translator.translate_tree(box);
    box->show();
}

void Scheduler::watch(const Item& item) {
    // The channel in the current list with the same address is preferred. The copy stored in the
    // item is the fallback when no list is loaded or no entry matches.
    const std::string url = item.channel_url();
    if (const auto list = host_.channels.channels())
        for (const Channel& c : *list)
            if (c.url() == url) {
                r32_._play(std::make_shared<const Channel>(c));
                return;
            }
    r32_._play(std::make_shared<const Channel>(item.channel()));
}

void Scheduler::open_grid() {
    // The dialog is modal and blocks here; guide_ may be null.
    EpgGridDialog dialog(host_.chrome.dialog_parent(), host_, r32_, *this, guide_);
    host_.translator.translate_tree(&dialog);
    dialog.exec();
}

void Scheduler::open_list(QWidget* parent) {
    // A null parent falls back to the host's dialog parent.
    ScheduleListDialog dialog(parent ? parent : host_.chrome.dialog_parent(), *this);
    host_.translator.translate_tree(&dialog);
    dialog.exec();
}

ScheduleListDialog::ScheduleListDialog(QWidget* parent, Scheduler& scheduler) : QDialog(parent), scheduler_(scheduler) {
    setObjectName(QStringLiteral("schedule_list"));
    setWindowTitle(QStringLiteral("Gravações e lembretes agendados"));
    resize(620, 420);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Funcionam enquanto o ZELVO Stream Player estiver aberto (pode ficar na bandeja).")));
    list = new QListWidget;
    list->setObjectName(QStringLiteral("schedule_items"));
    column->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    remove_button = new QPushButton(QStringLiteral("Remover selecionado"));
    remove_button->setObjectName(QStringLiteral("schedule_remove"));
    close_button = new QPushButton(QStringLiteral("Fechar"));
    close_button->setObjectName(QStringLiteral("schedule_close"));
    row->addWidget(remove_button);
    row->addStretch(1);
    row->addWidget(close_button);
    column->addLayout(row);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    // No selection and the placeholder row, which carries no UserRole data, are ignored. Otherwise
    // the item is removed by its id and the list is rebuilt from the scheduler.
    connect(remove_button, &QPushButton::clicked, this, [this] {
        auto* item = list->currentItem();
        if (!item || !item->data(Qt::UserRole).isValid()) return;
        scheduler_.remove(item->data(Qt::UserRole).toString().toStdString());
        refill();
    });
    refill();
}

// Each row shows a mark for record or remind, the start as weekday, date and time, the stop time,
// channel, title and state label. It keeps the item id in UserRole for the remove button.
void ScheduleListDialog::refill() {
    list->clear();
    for (const auto& item : scheduler_.items()) {
        const QString line = QStringLiteral("%1 %2–%3  %4 — %5   [%6]")
                                 .arg(item.kind == Kind::Record ? QStringLiteral("●") : QStringLiteral("⏰"),
                                      local_text(item.start, QStringLiteral("ddd dd/MM HH:mm")),
                                      local_text(item.stop, QStringLiteral("HH:mm")), q(item.channel_name()), q(item.title),
                                      recording::state_label(item.state));
        auto* row = new QListWidgetItem(line);
        row->setData(Qt::UserRole, q(item.id));
        list->addItem(row);
    }
    // With nothing scheduled, a single row with no flags gives the hint; it cannot be selected and
    // has no id.
    if (list->count() == 0) {
        auto* row = new QListWidgetItem(QStringLiteral("Nada agendado. Use o Guia em grade (botão direito num programa)."));
        row->setFlags(Qt::NoItemFlags);
        list->addItem(row);
    }
}

}  // namespace zelvo
