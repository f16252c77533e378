/*
 * Runs the TV guide grid behind the window's "guide" action and its View menu entry. open() brings
 * an open grid to the front, shows a notice when no guide is loaded, reuses the cached channel
 * match when it was built from the current guide index and channel list, or otherwise builds one
 * on the job pool under a busy cursor. A job token drops results made stale by a guide change or
 * by shutdown. show_window() wires the dialog's callbacks back into the feature and falls back to
 * `fallback` when construction throws. play() defers playback to the next event-loop turn.
 */
#include "features/guide_tv/guide_tv_feature.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "core/app_log.h"
#include "core/workers.h"
#include "features/complete_suite/epg_dialog.h"
#include "features/complete_suite/guide_service.h"
#include "features/guide_tv/guide_dialog.h"

// Lets the worker hand a GuideChannelsPtr back through the QVariant its result signal carries.
Q_DECLARE_METATYPE(zelvo::guide::GuideChannelsPtr)

namespace zelvo {
namespace {

// The key under which this feature's match jobs take and check tokens.
const QString kJobKind = QStringLiteral("guia_grade");

}  // namespace

GuideTvFeature::GuideTvFeature(host::Host& host, suite::GuideService& guide, host::Scheduling* scheduling)
    : Feature(QStringLiteral("guia em grade")), host_(host), guide_(guide), scheduling_(scheduling) {}

GuideTvFeature::~GuideTvFeature() {
    // open() pushes a busy override cursor while a match runs; if the feature dies first, it is
    // popped here.
    if (matching_) QApplication::restoreOverrideCursor();
}

void GuideTvFeature::start() {
    host_.chrome.bind_action(QStringLiteral("guide"), [this] { open(); });
    if (QAction* guide = host_.chrome.action(QStringLiteral("guide"))) {
        // The menu entry triggers the shared action, so both run the same handler; the QPointer
        // turns a click after the action is gone into a no-op.
        menu_entry_ = host_.chrome.add_menu_action(host::Menu::View, QStringLiteral("▦ Guia em grade"),
                                                   [guide = QPointer<QAction>(guide)] {
                                                       if (guide) guide->trigger();
                                                   });
        if (menu_entry_) {
            menu_entry_->setObjectName(QStringLiteral("guide_grid"));
            // Ctrl+G stays the window's action's own (one binding per key); the entry shows no key.
        }
    }
    // A new guide or list makes a match in progress stale; the cache goes with the next opening.
    QObject::connect(&guide_, &suite::GuideService::index_changed, &context_, [this] {
        // A fresh token makes is_current() fail in the pending result handler, so the stale match
        // is dropped instead of cached.
        if (matching_) host_.jobs.next_token(kJobKind);
    });
    QObject::connect(&host_.events, &host::HostEvents::closing, &context_, [this] { shutdown(); });
}

void GuideTvFeature::shutdown() {
    // Cutting these connections first means no guide or closing signal reaches the feature once it
    // is shutting down.
    QObject::disconnect(&guide_, nullptr, &context_, nullptr);
    QObject::disconnect(&host_.events, nullptr, &context_, nullptr);
    // Invalidates any match still on the pool, whether or not matching_ is set.
    host_.jobs.next_token(kJobKind);
    if (matching_) {
        matching_ = false;
        QApplication::restoreOverrideCursor();
    }
    if (window_) window_->reject();
    if (QAction* guide = host_.chrome.action(QStringLiteral("guide"))) guide->setEnabled(false);
    if (menu_entry_) menu_entry_->setEnabled(false);
}

void GuideTvFeature::open() {
    if (window_) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    const auto index = guide_.index();
    if (!index || index->empty()) {
        QMessageBox::information(host_.chrome.dialog_parent(), QStringLiteral("Guia"),
                                 QStringLiteral("O guia (EPG) ainda não foi carregado.\n"
                                                "Ele é detectado automaticamente pela lista ou configurado com a tecla G."));
        return;
    }
    auto list = host_.channels.channels();
    // A null list becomes an empty one, so the match and built_from() always see a real list.
    if (!list) list = std::make_shared<const std::vector<Channel>>();
    // The cached match is reused only when built from this same index and list; otherwise a new
    // match is built.
    if (match_ && match_->built_from(index, list)) {
        show_window();
        return;
    }
    // A second request while a match runs is ignored; the pending result opens the window.
    if (matching_) return;
    matching_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const auto token = host_.jobs.next_token(kJobKind);
    // The worker captures the shared index and list by value, so it builds from the snapshot taken
    // here.
    auto* task = new FunctionWorker([index, list] {
        return QVariant::fromValue(guide::GuideChannelsPtr(std::make_shared<const guide::GuideChannels>(index, list)));
    });
    QObject::connect(task->signal_object(), &WorkerSignals::result, &context_, [this, token](const QVariant& v) {
        // shutdown() may already have cleared matching_ and popped the cursor; returning avoids a
        // second restore.
        if (!matching_) return;
        matching_ = false;
        QApplication::restoreOverrideCursor();
        // The cursor is restored before this check, so a stale or late result still pops it.
        if (!host_.jobs.is_current(kJobKind, token) || host_.jobs.closing()) return;
        match_ = v.value<guide::GuideChannelsPtr>();
        show_window();
    });
    QObject::connect(task->signal_object(), &WorkerSignals::error, &context_, [this](const QString& message) {
        if (!matching_) return;
        matching_ = false;
        QApplication::restoreOverrideCursor();
        app_log::error("Guia: falha ao montar canais: " + message.toStdString());
        host_.chrome.show_status(QStringLiteral("Não foi possível abrir o guia."));
    });
    task->start(host_.jobs.pool());
}

void GuideTvFeature::show_window() {
    // The aggregate needs every member; the empty callables are filled in just below.
    guide_ui::GuideDeps deps{host_.channels, host_.clock, scheduling_, {}, {}, {}, {}, {}};
    deps.one_hd = [this] { return guide_.guide_one_hd(); };
    deps.set_one_hd = [this](bool on) { guide_.set_guide_one_hd(on); };
    deps.edit_source = [this] { return edit_source(); };
    deps.notify = [this](const QString& text, int ms) { host_.chrome.show_status(text, ms); };
    deps.play = [this](std::shared_ptr<const Channel> channel) { play(std::move(channel)); };
    try {
        auto* dialog = new guide_ui::GuideDialog(std::move(deps), match_, host_.chrome.dialog_parent());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        host_.translator.translate_tree(dialog);
        // window_ is a QPointer, so it clears itself when the dialog deletes on close and the next
        // open() builds a new one.
        window_ = dialog;
        dialog->show();
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, "Guia novo falhou", std::current_exception());
        if (fallback)
            fallback();
        else
            host_.chrome.show_status(QStringLiteral("Não foi possível abrir o guia."));
    }
}

guide::GuideChannelsPtr GuideTvFeature::edit_source() {
    // Modal source editor, parented to the grid when it is open; its own play goes straight to
    // playback without the deferral in play().
    suite::EPGDialog dialog(
        guide_, host_.channels, host_.translator,
        [this](std::shared_ptr<const Channel> channel) { host_.playback.play(channel, host::PlayOrigin::Feature); },
        window_ ? static_cast<QWidget*>(window_.data()) : host_.chrome.dialog_parent());
    dialog.exec();
    auto index = guide_.index();
    auto list = host_.channels.channels();
    if (!list) list = std::make_shared<const std::vector<Channel>>();
    // Unlike open(), this rebuilds the match on the GUI thread, and only when the guide or list
    // changed during the edit.
    if (!match_ || !match_->built_from(index, list)) match_ = std::make_shared<const guide::GuideChannels>(index, list);
    return match_;
}

void GuideTvFeature::play(std::shared_ptr<const Channel> channel) {
    // The guide is closed by now; the play waits for the next turn of the event loop.
    QTimer::singleShot(0, &context_, [this, channel] {
        if (host_.jobs.closing()) return;
        app_log::info("Guia: assistir " + std::string(channel->name()));
        bool ok = false;
        // A throw counts as a failed play and is only logged.
        try {
            ok = host_.playback.play(channel, host::PlayOrigin::Feature);
        } catch (...) {
            ok = false;
        }
        if (!ok) app_log::error("Guia: falha ao abrir o canal");
    });
}

}  // namespace zelvo
