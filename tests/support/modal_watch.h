#pragma once
// Answers the modal windows a test makes the player open, as a user would: a message box is read
// and closed, the Open dialog is given the path the test chose, any other dialog is closed. It
// looks at the active modal widget from the event loop, so it works inside nested exec() calls.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

namespace zelvo::test {

// Types `path` into an open file dialog's name box and accepts it, as a user would. QFileDialog's
// selectFile leaves a focused name box untouched, so a test that used it chose nothing whenever the
// dialog had taken focus first. Returns false when the dialog has no name box to type into.
inline bool type_path_and_accept(QFileDialog* files, const QString& path) {
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return false;
    name->setText(path);
    static_cast<QDialog*>(files)->accept();  // the dialog's own checks run
    return true;
}

class ModalWatch : public QObject {
public:
    struct Box {
        QString title;
        QString text;
    };

    ModalWatch() {
        // Qt's own dialog: a platform theme must never hand the test a native one it cannot drive.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }

    // The next Open dialog gets this path and accepts it. `chosen` runs once the dialog has taken
    // the file and before the player opens it.
    void choose_file(const QString& path, std::function<void()> chosen = {}) {
        path_ = path;
        chosen_ = std::move(chosen);
    }

    std::vector<Box> boxes;
    // Class names of the other dialogs that were closed.
    QStringList dialogs;
    // Asked first about each other dialog; true leaves it open for the test to drive.
    std::function<bool(QDialog*)> on_dialog;
    // Asked after each message box is read; true leaves it for the test to answer (a Yes/No box
    // closed with accept() answers neither).
    std::function<bool(QMessageBox*)> on_box;

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            last_ = box;
            boxes.push_back({box->windowTitle(), box->text()});
            if (on_box && on_box(box)) return;
            box->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal); files && !path_.isEmpty()) {
            last_ = files;
            if (chosen_)
                QObject::connect(files, &QFileDialog::fileSelected, files, [chosen = std::move(chosen_)] { chosen(); });
            type_path_and_accept(files, path_);
            path_.clear();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            last_ = dialog;
            dialogs << QString::fromLatin1(dialog->metaObject()->className());
            if (on_dialog && on_dialog(dialog)) return;
            dialog->reject();
        }
    }

    QTimer timer_;
    QString path_;
    std::function<void()> chosen_;
    QPointer<QWidget> last_;
};

}  // namespace zelvo::test
