#pragma once
// The account, sync and update dialogs. Each button's work runs on the pool with the buttons
// disabled; closing the dialog cancels the transfer and drops its result.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <vector>

#include "core/http.h"

namespace zelvo::provider_ui {

class ProviderFeature;

class BusyDialog : public QDialog {
    Q_OBJECT
public:
    BusyDialog(ProviderFeature& feature, QWidget* parent);
    ~BusyDialog() override;
    bool busy() const { return busy_; }
    void done(int result) override;

signals:
    // A button's work finished (shown or failed); tests wait on it.
    void finished_work();

protected:
    // A fresh token for the next transfer; the buttons wait until finish().
    std::shared_ptr<http::CancelToken> begin();
    void finish();
    bool closed() const { return closed_; }
    ProviderFeature& feature_;
    std::vector<QPushButton*> buttons_;

private:
    std::shared_ptr<http::CancelToken> cancel_;
    bool busy_ = false;
    bool closed_ = false;
};

class ProviderDialog final : public BusyDialog {
    Q_OBJECT
public:
    ProviderDialog(ProviderFeature& feature, QWidget* parent);
    QLineEdit* server;
    QLineEdit* user;
    QLineEdit* password;
    QPlainTextEdit* status;
    QPushButton* test_button;
    QPushButton* import_button;
    QPushButton* series_button;

private:
    void store();
    void test();
    void import_list();
    void series();
};

class SyncDialog final : public BusyDialog {
    Q_OBJECT
public:
    SyncDialog(ProviderFeature& feature, QWidget* parent);
    QLineEdit* endpoint;
    QLineEdit* token;
    QLabel* line;
    QPushButton* upload_button;
    QPushButton* download_button;
    QPushButton* test_button;

private:
    void store();
    void upload();
    void download();
    void test();
};

class UpdateDialog final : public BusyDialog {
    Q_OBJECT
public:
    UpdateDialog(ProviderFeature& feature, QWidget* parent);
    QLineEdit* url;
    QCheckBox* auto_check;
    QPlainTextEdit* status;
    QPushButton* check_button;
    QPushButton* install_button;

private:
    void check();
    void install();
};

}  // namespace zelvo::provider_ui
