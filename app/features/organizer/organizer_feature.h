#pragma once
// "↕ Organizar grupos e favoritos...": the user's order, names and visibility of the groups and the
// order of the favourites, kept in r33_settings.json and applied by the window when it fills them.
#include <QDialog>
#include <memory>

#include "core/organizer.h"
#include "features/feature.h"
#include "host/channel_source.h"
#include "host/jobs.h"
#include "host/translator.h"
#include "host/window_chrome.h"

class QListWidget;
class QTabWidget;

namespace zelvo {

class R33SettingsStore;

class OrganizerDialog final : public QDialog {
    Q_OBJECT
public:
    // saved runs after a successful save, before the dialog closes.
    OrganizerDialog(QWidget* parent, host::ChannelSource& channels, R33SettingsStore& store,
                    std::function<void()> saved);

    QListWidget* groups_list() const { return groups_; }
    QListWidget* favorites_list() const { return favorites_; }
    QTabWidget* tabs() const { return tabs_; }
    // "💾 Salvar": false (and the dialog stays open) when the file could not be written.
    bool save();

private:
    void fill_groups(const organizer::Arrangement& a);
    void fill_favorites(const organizer::Arrangement& a);

    host::ChannelSource& channels_;
    R33SettingsStore& store_;
    std::function<void()> saved_;
    QTabWidget* tabs_ = nullptr;
    QListWidget* groups_ = nullptr;
    QListWidget* favorites_ = nullptr;
};

class OrganizerFeature final : public Feature {
public:
    OrganizerFeature(host::ChannelSource& channels, host::WindowChrome& chrome, host::Jobs& jobs,
                     host::Translator& translator, std::shared_ptr<R33SettingsStore> store = {});
    ~OrganizerFeature() override;
    void start() override;
    void shutdown() override;

    void open();
    // The dialog open() shows, wired to this feature.
    std::unique_ptr<OrganizerDialog> make_dialog();
    const organizer::Arrangement& arrangement() const { return arrangement_; }

private:
    void reload();

    host::ChannelSource& channels_;
    host::WindowChrome& chrome_;
    host::Jobs& jobs_;
    host::Translator& translator_;
    std::shared_ptr<R33SettingsStore> store_;
    organizer::Arrangement arrangement_;
    bool started_ = false;
};

}  // namespace zelvo
