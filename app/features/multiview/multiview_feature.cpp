/*
 * Opens the multiview dialog on request and keeps at most one alive at a time. dialog_ is a
 * QPointer, so it becomes null on its own once the dialog is deleted. The picker asks
 * offered_channels for channels each time it runs, and every play goes through the host's playback
 * guards under the multiview origin. The host's closing event and shutdown both reject a running
 * dialog so that its modal loop returns.
 */
#include "features/multiview/multiview_feature.h"

#include <QAction>
#include <QKeySequence>
#include <QMessageBox>
#include <QTimer>

#include "core/app_log.h"
#include "core/redact.h"
#include "features/multiview/multiview_dialog.h"

namespace zelvo {

MultiviewFeature::MultiviewFeature(host::Host& host) : Feature(QStringLiteral("Multiview")), host_(host) {}

MultiviewFeature::~MultiviewFeature() { delete dialog_.data(); }

void MultiviewFeature::start() {
    host_.chrome.bind_action(QStringLiteral("multiview"), [this] { open(); });
    if (QAction* a = host_.chrome.action(QStringLiteral("multiview")))
        host_.chrome.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_M), a);
    // The main window closing under the modal window ends it first.
    connect(&host_.events, &host::HostEvents::closing, this, [this] {
        if (dialog_) dialog_->reject();
    });
}

void MultiviewFeature::shutdown() {
    if (dialog_) dialog_->reject();
}

std::vector<std::shared_ptr<const Channel>> MultiviewFeature::offered_channels() const {
    std::vector<std::shared_ptr<const Channel>> out;
    const auto list = host_.channels.channels();
    if (!list) return out;
    auto rows = host_.channels.visible_rows();
    if (rows && !rows->empty()) {
        out.reserve(rows->size());
        // Each entry uses the shared_ptr aliasing constructor: it shares ownership of the whole
        // list but points at one element, so the channel stays valid while the dialog holds it.
        // Row indices past the end of the list are skipped.
        for (std::size_t r : *rows)
            if (r < list->size()) out.emplace_back(list, &(*list)[r]);
        return out;
    }
    out.reserve(list->size());
    for (const auto& c : *list) out.emplace_back(list, &c);
    return out;
}

void MultiviewFeature::open() {
    // A second call while a dialog runs, or any call while the application is closing, does
    // nothing.
    if (dialog_ || host_.jobs.closing()) return;
    try {
        auto* playback = &host_.playback;
        dialog_ = new multiview::MultiviewDialog(
            host_.chrome.dialog_parent(), [this] { return offered_channels(); },
            [playback](const Channel& c, QWidget*) { return playback->guards_allow(c, host::PlayOrigin::Multiview); });
    } catch (const std::exception& e) {
        app_log::error(std::string("Multiview indisponivel: ") + redact_text(e.what()));
        QMessageBox::warning(host_.chrome.dialog_parent(), QStringLiteral("Multiview"),
                             host_.translator.text(QStringLiteral("Não foi possível abrir o Multiview.")));
        return;
    }
    host_.translator.translate_tree(dialog_);
    emit opened(dialog_);
    dialog_->exec();
    // Deleting the dialog clears dialog_, so the next open builds a new one.
    delete dialog_.data();
}

}  // namespace zelvo
