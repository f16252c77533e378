#pragma once
// Multiview 2×2: the action "multiview" (Ctrl+M; the R32 menu and centre trigger it) opens the
// window with the channels on screen and the play guards.
#include <QObject>
#include <QPointer>

#include "features/feature.h"
#include "features/multiview/multiview_dialog.h"
#include "host/host.h"

namespace zelvo {

class MultiviewFeature final : public QObject, public Feature {
    Q_OBJECT
public:
    explicit MultiviewFeature(host::Host& host);
    ~MultiviewFeature() override;
    void start() override;
    void shutdown() override;

    void open();
    // The channels a picker offers: the rows of the list page, else the whole list.
    std::vector<std::shared_ptr<const Channel>> offered_channels() const;
    multiview::MultiviewDialog* dialog() const { return dialog_; }

signals:
    // The window is about to run (tests drive it from here).
    void opened(multiview::MultiviewDialog* dialog);

private:
    host::Host& host_;
    QPointer<multiview::MultiviewDialog> dialog_;
};

}  // namespace zelvo
