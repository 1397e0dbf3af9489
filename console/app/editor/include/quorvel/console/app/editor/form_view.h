// CYLMFormView: the pane below the setting list that edits one setting item at
// a time, or shows an information page or the panel buttons for a special
// row. Its controls are template 130's, placed from dialog units and
// overlapping; each id shows its own subset. Every edit goes into the model at
// once and is announced with hint 4949; Apply queues the item for sending.
#pragma once

#include "quorvel/console/app/editor/info_pages.h"
#include "quorvel/console/app/editor/pagesetup.h"
#include "quorvel/console/app/editor/panel.h"
#include "quorvel/console/app/view.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

namespace quorvel::ui {
class UpDown;
}

namespace quorvel::console {

class CConsoleApp;
class CPrinterSettings;

// The controls of template 130.
enum EditorControl : int {
    IDC_EDIT_FIRST = 1000,
    IDC_EDIT_SECOND = 1001,
    IDC_EDIT_RESTORE = 1005,
    IDC_EDIT_GROUP = 1008,
    IDC_EDIT_LIST = 1009,
    IDC_EDIT_TEXT = 1012,
    IDC_EDIT_NUMBER = 1013,
    IDC_EDIT_NUMBER_SPIN = 1014,
    IDC_EDIT_MARGIN = 1015,
    IDC_EDIT_SLIDER = 1016,
    IDC_EDIT_SLIDER_LOW = 1017,
    IDC_EDIT_SLIDER_HIGH = 1018,
    IDC_EDIT_SPARE = 1019,
    IDC_EDIT_TRAYS = 1020,
    IDC_EDIT_ZONE_ON = 1021,
    IDC_EDIT_MARGIN_SPIN = 1023,
    IDC_EDIT_SPARE_SPIN = 1024,
    IDC_EDIT_DROP = 1025,
    IDC_EDIT_LABEL = 1026,
    IDC_EDIT_UNIT = 1032,
    IDC_EDIT_SUBMIT = 1035,
    IDC_EDIT_LINES = 1036,
    IDC_EDIT_LINES_GROUP = 1037,
    IDC_EDIT_ZONES = 1042,
    IDC_EDIT_TIME = 1054,
    IDC_EDIT_DATE = 1056,
    IDC_EDIT_SYSTEM_TIME = 1057,
    IDC_EDIT_APPLY = 12321,
};

// The editor pane: the page's items, each in the control its kind asks for.
class CYLMFormView : public QWidget, public CConsoleView {
public:
    CYLMFormView(CConsoleApp& app, QWidget* parent);
    ~CYLMFormView() override;

    QWidget* ViewWidget() override { return this; }
    void OnInitialUpdate() override;
    void OnUpdate(CConsoleView* sender, LPARAM hint) override;

    // The control of an id, or null.
    QWidget* Control(int id) const;
    int CurrentId() const { return currentId_; }
    int ShownId() const { return shownId_; }
    // The worker of the last panel action (0 for none) and the token.
    int PanelWorker() const { return panelWorker_; }
    PanelToken& Token() { return *token_; }

    // Handlers, public for the program's commands and the tests.
    void OnApply();
    void OnRestore();
    void OnSubmit();
    void OnSystemTime();
    void OnPanelDone(int result, const std::string& entry);

private:
    struct Link;

    void Build();
    void MakeControls();
    void PlaceControls();
    void ConnectControls();
    void ShowOnly(std::initializer_list<int> ids);
    void Enable(std::initializer_list<int> ids, bool on);
    void Redraw();
    bool IsNumber(int id) const;
    CSettingItem& Item();
    PageSetupRules Rules();

    void ShowItem(int id);
    void ShowKind8(int id, bool editable);
    void ShowSpecial(int id);
    void ShowPanelPage(int id);
    void FillLines(const std::vector<std::string>& lines, const char* title);

    void OnTextChange();
    void OnChoice(int which);
    void OnListSelect();
    void OnDropListSelect(int position);
    void OnSliderScroll(int value);
    void OnValueChange();
    void OnMarginChange();
    void OnMarginKillFocus();
    void OnTimeChange();
    void OnDateChange();
    void OnZoneCheck();
    void OnZoneSelect(int position);
    bool ReadNumber(QLineEdit* edit, int& value) const;
    void AcceptNumber(int value, int& lastValue, int& lastItem);
    void SetFieldText(QLineEdit* edit, int value);

    bool eventFilter(QObject* watched, QEvent* event) override;

    CConsoleApp& app_;
    CPrinterSettings& settings_;
    std::map<int, QWidget*> controls_;
    QGroupBox* group_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* text_ = nullptr;
    QRadioButton* first_ = nullptr;
    QRadioButton* second_ = nullptr;
    QLineEdit* number_ = nullptr;
    ui::UpDown* numberSpin_ = nullptr;
    QLineEdit* margin_ = nullptr;
    ui::UpDown* marginSpin_ = nullptr;
    QLineEdit* spare_ = nullptr;
    ui::UpDown* spareSpin_ = nullptr;
    QLabel* unit_ = nullptr;
    QListWidget* list_ = nullptr;
    QComboBox* drop_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* sliderLow_ = nullptr;
    QLabel* sliderHigh_ = nullptr;
    QDateTimeEdit* date_ = nullptr;
    QDateTimeEdit* time_ = nullptr;
    QCheckBox* zoneOn_ = nullptr;
    QComboBox* zones_ = nullptr;
    QPushButton* systemTime_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* restore_ = nullptr;
    QLabel* trays_ = nullptr;
    QListWidget* lines_ = nullptr;
    QGroupBox* linesGroup_ = nullptr;
    QPushButton* submit_ = nullptr;

    int currentId_ = -1;
    int shownId_ = 0;
    bool firstUpdateSeen_ = false;
    int comboRaised_ = 0;
    int listLive_ = 0;
    std::string lastText_;
    int spinPressed_ = 0;
    int lastValue3_ = 0, lastItem3_ = -1;
    int lastValue7_ = 0, lastItem7_ = -1;
    bool filling_ = false;

    std::shared_ptr<PanelToken> token_;
    std::shared_ptr<Link> link_;
    int panelWorker_ = 0;
};

// The program's editor pane factory.
void RegisterEditorPane();

}  // namespace quorvel::console
