#pragma once
// Player+ (seek, speed, tracks, sleep timer, screenshot, diagnostics) and the feature centre.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace zelvo::host {
class PlaybackHost;
}

namespace zelvo::suite {

class CompleteSuiteManager;

class PlayerPlusDialog : public QDialog {
    Q_OBJECT
public:
    PlayerPlusDialog(CompleteSuiteManager& suite, host::PlaybackHost& playback, QWidget* parent = nullptr);

    QComboBox* speed = nullptr;
    QComboBox* audio = nullptr;
    QComboBox* subtitles = nullptr;
    QComboBox* sleep = nullptr;
    QPlainTextEdit* diagnostics = nullptr;
    // The track lists again, without firing their change handlers.
    void refresh_tracks();
    void refresh_diagnostics();

private:
    CompleteSuiteManager& suite_;
    host::PlaybackHost& playback_;
};

// "ZELVO Complete Center": 14 buttons, three per row, each opening its feature over the centre.
// A button whose feature is not there (no handler, or an action still disabled) is disabled.
class CenterDialog : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QPointer<QAction> action;               // a window action another feature binds
        std::function<void(QWidget*)> open;     // or the suite's own opener
    };
    CenterDialog(QWidget* parent, std::vector<Entry> entries);
    std::vector<QPushButton*> buttons;
};

}  // namespace zelvo::suite
