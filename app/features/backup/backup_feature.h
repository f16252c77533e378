#pragma once
// "💾 Backup e restauração...": one ZIP of the player's settings and lists, and its restore
// followed by a restart of the player.
#include <QDialog>
#include <QStringList>
#include <functional>

#include "features/feature.h"
#include "host/clock.h"
#include "host/jobs.h"
#include "host/translator.h"
#include "host/window_chrome.h"

class QCheckBox;
class QPushButton;

namespace zelvo {

// Starts a detached process; false when it could not be started.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

// Starts this program again with its arguments (a failure is logged), then closes the window.
void restart_app(QWidget* window, const ProcessStarter& starter);

class BackupDialog final : public QDialog {
    Q_OBJECT
public:
    explicit BackupDialog(QWidget* parent, host::Clock& clock);

    QCheckBox* secrets_box() const { return secrets_; }
    QPushButton* create_button() const { return create_; }
    QPushButton* restore_button() const { return restore_; }

    void create();
    void restore();
    // A restore succeeded: the player must restart once the dialog is gone.
    bool restart_requested() const { return restart_requested_; }

private:
    host::Clock& clock_;
    bool restart_requested_ = false;
    QCheckBox* secrets_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* restore_ = nullptr;
};

class BackupFeature final : public Feature {
public:
    BackupFeature(host::WindowChrome& chrome, host::Jobs& jobs, host::Clock& clock, host::Translator& translator,
                  ProcessStarter starter = {});
    void start() override;
    void shutdown() override;
    void open();
    // The starter of features built without one (the window's), for tests that restart a window.
    static void set_default_starter(ProcessStarter starter);

private:
    host::WindowChrome& chrome_;
    host::Jobs& jobs_;
    host::Clock& clock_;
    host::Translator& translator_;
    ProcessStarter starter_;
    bool started_ = false;
};

}  // namespace zelvo
