// CYLMDoc: the console's one document. It keeps the few values the views
// share, carries the menu commands and turns most of them into update hints.
#pragma once

#include "quorvel/console/app/view.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::console {

class CConsoleApp;

// The document the panes share.
class CYLMDoc {
public:
    explicit CYLMDoc(CConsoleApp& app);
    CYLMDoc(const CYLMDoc&) = delete;
    CYLMDoc& operator=(const CYLMDoc&) = delete;

    // The program the document belongs to.
    CConsoleApp& App() const { return app_; }

    // Views in creation order; the document does not own them.
    void AddView(CConsoleView* view);
    void RemoveView(CConsoleView* view);
    const std::vector<CConsoleView*>& Views() const { return views_; }
    // Every view but the sender, at once, in creation order.
    void UpdateAllViews(CConsoleView* sender, LPARAM hint);

    // After a successful connect: the family and model codes from the model.
    void SetModelCodes();
    BOOL IsNewModel() const { return newModel_; }

    // The document's commands; TRUE when the id is one of them.
    BOOL OnCommand(int id);
    void OnPreferences();
    void OnSendSettings();
    void OnFileOpen();
    void OnFileSave(bool saveAs);
    void OnPrinterHomePage();

    // The multi-printer send dialog (its own pane's work): the description in,
    // its result out (low byte 0: the current printer chosen). Until one is
    // set, the command does nothing.
    using SendDialog = std::function<int(CYLMDoc& doc, const std::string& description)>;
    static void SetSendDialog(SendDialog dialog);

    // Shared values (the views read them).
    int modelCode = 0;
    int familyCode = 0;
    int lastItemIndex = 0;
    std::string description;
    BOOL overview = FALSE;
    std::string newPassword;
    int refreshInterval = 0;
    BOOL fileNamed = FALSE;
    std::string filePath;
    int linePitch = 1200;

private:
    std::string DialogFolder() const;
    CConsoleApp& app_;
    std::vector<CConsoleView*> views_;
    BOOL newModel_ = FALSE;
};

}  // namespace quorvel::console
