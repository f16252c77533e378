#pragma once
// The "Teste de canais" window: picks a set of channels, probes them on a run thread and shows
// the progress; results land in the shared health store.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel_tester.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThread;

namespace zelvo {

class ChannelTesterDialog : public QDialog {
    Q_OBJECT
public:
    // A scope: its label and a function giving the stream addresses of its channels.
    using Scope = std::pair<QString, std::function<std::vector<std::string>()>>;
    // `store` must outlive the dialog and any run it started.
    ChannelTesterDialog(QWidget* owner, channel_tester::HealthStore& store, std::vector<Scope> scopes,
                        std::function<void()> on_complete = {});
    ~ChannelTesterDialog() override;

    QComboBox* scope_combo = nullptr;
    QSpinBox* connections = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QCheckBox* hide_broken = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_close = nullptr;

    void start_test();
    void cancel_test();
    void clear_results();
    bool running() const;
    // Tests swap the probe and the time-outs.
    std::function<channel_tester::ProbeResult(const std::string&, const http::CancelToken*)> probe_override;
    channel_tester::ProbeOptions probe_options;

signals:
    void test_finished(int done, int failed);

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void on_progress(channel_tester::Progress p);
    void on_finished(int done, int failed);
    void stop_run_thread();

    channel_tester::HealthStore& store_;
    std::vector<Scope> scopes_;
    std::function<void()> on_complete_;
    std::shared_ptr<channel_tester::Runner> runner_;
    QPointer<QThread> thread_;
};

}  // namespace zelvo
