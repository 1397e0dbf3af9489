// The "Configuring Print Server" progress dialog and the "Password" prompt:
// thin windows that the configuration conversations drive through their view.
#pragma once

#include "quorvel/admin/model/configurator_view.h"
#include "quorvel/ui/dialog.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::admin::app {

// Template 138: the prompt (1177), the password edit (1003), OK and Cancel.
class EnterPassword : public ui::CDialog {
public:
    explicit EnterPassword(QWidget* parent = nullptr);

    // Shows the dialog modally for this attempt; IDOK or IDCANCEL.
    int Run(int attempt);
    const QString& GetPassword() const { return password_; }

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    int attempt_ = 0;
    QString password_;
};

// Template 137, one window per run.
class ConfiguringDialog : public ui::CDialog {
public:
    ConfiguringDialog(ConfiguratorEvents& events, const std::map<int, std::string>& texts, QWidget* parent);

    // Shows a text in the control of that id, and keeps it for a window made again.
    void SetText(int id, const std::string& text);

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnTimer(ui::UINT_PTR id) override;
    void OnCancel() override;

private:
    ConfiguratorEvents& events_;
    std::map<int, std::string> texts_;
};

// The view a conversation runs: it makes the window for each modal run, and
// is that window's dialog view while it is up.
class ConfiguringView : public ConfiguratorView, public ui::WindowView {
public:
    explicit ConfiguringView(QWidget* parent = nullptr) : WindowView(nullptr), parent_(parent) {}
    ~ConfiguringView() override;

    int DoModal(ConfiguratorEvents& events) override;
    void EndDialog(int result) override;
    bool HasWindow() const override { return dialog_ != nullptr; }
    // Kept for the windows of later runs too.
    void SetControlText(int id, const std::string& text) override;
    std::optional<std::string> EnterPassword(int attempt) override;

    // The window of the run in progress, none between runs.
    ConfiguringDialog* GetDialog() const { return dialog_.get(); }

private:
    QWidget* parent_;
    std::map<int, std::string> texts_;
    std::unique_ptr<ConfiguringDialog> dialog_;
};

}  // namespace quorvel::admin::app
