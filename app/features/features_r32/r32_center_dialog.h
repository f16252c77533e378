#pragma once
// "Novidades R32": the R32 launchers, its four options (stored and saved at once), the recording
// folder and the key summary.
#include <QDialog>
#include <QPointer>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;

namespace zelvo::r32 {

class R32Manager;

class R32CenterDialog : public QDialog {
    Q_OBJECT
public:
    // launchers: the six entries' actions in button order (a disabled or missing action gives a
    // disabled button that says why).
    R32CenterDialog(QWidget* parent, R32Manager& manager, const std::vector<QPointer<QAction>>& launchers);

    std::vector<QPushButton*> buttons;
    QCheckBox* epg_auto = nullptr;
    QCheckBox* resume_last = nullptr;
    QCheckBox* minimize_to_tray = nullptr;
    QCheckBox* hide_broken = nullptr;
    QLabel* record_dir = nullptr;
    QPushButton* btn_close = nullptr;
};

}  // namespace zelvo::r32
