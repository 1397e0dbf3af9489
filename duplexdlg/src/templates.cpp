/*
 * Builds the dialog templates in code and hands them out by number. MakeTemplates fills a map
 * once, on the first lookup, and the map then stays unchanged, so the pointers FindTemplate
 * returns remain valid while the program runs. Each template starts from Base, which sets font,
 * size and caption, and then gets its list of controls. First-style dialogs and warnings carry
 * their texts here, while the second style leaves its text controls empty.
 */
#include "templates.h"

#include "bitmap.h"
#include "choose.h"
#include "library.h"

#include <map>

namespace quorvel::duplexdlg {
namespace {

using namespace quorvel::ui;

const char kFace[] = "宋体";
constexpr int kPoints = 9;
const char kDuplexCaption[] = "手动双面打印指令";
const char kWarningCaption[] = "对话框";
const char kOk[] = "确定";
const char kCancel[] = "取消";

// With the centre flag, a picture that fits is drawn unscaled in the middle of its control;
// without it, even a small one is stretched.
constexpr DWORD kPictureStyle = DWORD(WS_VISIBLE) | DWORD(kBitmapCentreWhenFits);

// The name must stay the plain decimal id, because MakeTemplates parses it back to get the map
// key.
DlgTemplate Base(int id, const char* caption, int cx, int cy)
{
    DlgTemplate t;
    t.name = std::to_string(id);
    t.caption = caption;
    t.face = kFace;
    t.points = kPoints;
    t.cx = cx;
    t.cy = cy;
    return t;
}

// The class index selects the window class by name, so that class must be registered before the
// dialog is created.
DlgItem Picture(int id, BitmapClass cls, DlgRect r)
{
    return Control(id, "", kBitmapClassNames[cls], kPictureStyle, r);
}

// Steps of the first style: a picture at the right, the instruction above it.
DlgTemplate Step(int id, const char* main, const char* second)
{
    // Size, picture and buttons match the step 0 template, so they keep their places from one
    // dialog to the next.
    DlgTemplate t = Base(id, kDuplexCaption, 265, 150);
    t.items = {
        LText(kText1, main, {10, 8, 245, 24}),
        LText(kText2, second, {10, 60, 128, 30}),
        Picture(kPicture, kDuplexClass, {150, 50, 86, 86}),
        DefPushButton(kOkButton, kOk, {20, 124, 50, 14}),
        PushButton(kCancelButton, kCancel, {80, 124, 50, 14}),
    };
    return t;
}

std::map<int, DlgTemplate> MakeTemplates()
{
    std::map<int, DlgTemplate> all;
    // emplace keeps the first entry of an id, so a second template with the same id would be
    // dropped without notice. The key is parsed before the template is moved, as the move happens
    // inside emplace.
    auto add = [&](DlgTemplate t) { all.emplace(std::stoi(t.name), std::move(t)); };

    DlgTemplate first = Base(kTemplateStep0, kDuplexCaption, 265, 150);
    // The second frame surrounds the picture with 4 units on each side: 146 to 240 around 150 to
    // 236.
    first.items = {
        Frame(kFrame1, {4, 4, 257, 30}),
        LText(kText1, "将普通纸安装到多功能送纸器中，\n然后单击确定按钮，首先打印偶数页", {10, 8, 245, 24}),
        Frame(kFrame2, {146, 46, 94, 94}),
        LText(kText2, "偶数页打印完后，请按下一个对话框的说明重新装纸。", {10, 46, 128, 30}),
        Picture(kPicture, kDuplexClass, {150, 50, 86, 86}),
        DefPushButton(kOkButton, kOk, {20, 124, 50, 14}),
        PushButton(kCancelButton, kCancel, {80, 124, 50, 14}),
    };
    add(first);
    add(Step(kTemplateTopDown,
             "偶数页打印完成后，将打印好的纸张根据下图重新装入多功能送纸器。\n单击确定按钮，开始打印奇数页。",
             "打印过的一面朝上，顶边朝下。"));
    add(Step(kTemplateBottomDown,
             "偶数页打印完成后，将打印好的纸张根据下图重新装入多功能送纸器。\n单击确定按钮，开始打印奇数页。",
             "打印过的一面朝上，底边朝下。"));

    DlgTemplate feed = Base(kTemplateManualFeed, "手动送纸插槽", 265, 150);
    feed.items = {
        LText(kText1, "请在手动送纸槽中插入一张纸。", {10, 20, 150, 10}),
        LText(kText2, "将纸张和送纸槽左侧对齐。", {10, 34, 150, 10}),
        LText(kText3, "移动手动送纸槽的纸张尺寸定位板到所用纸张宽度。", {10, 48, 150, 20}),
        LText(kText4, "单击确定，开始打印。", {10, 72, 150, 10}),
        Picture(kPicture, kManualClass, {168, 20, 86, 86}),
        DefPushButton(kOkButton, kOk, {150, 126, 50, 14}),
        PushButton(kCancelButton, kCancel, {205, 126, 50, 14}),
    };
    add(feed);

    // The second style: texts from the string table.
    DlgTemplate tray = Base(kTemplateTray, kDuplexCaption, 266, 173);
    // These controls use the ids that the dialogs' code addresses, unlike the kText and kPicture
    // ids above. The empty texts have to be set before the dialog is of use.
    tray.items = {
        Frame(kFrame1, {6, 4, 254, 54}),
        LText(kMainText, "", {12, 10, 239, 44}),
        Frame(kFrame2, {25, 68, 100, 53}),
        LText(kSecondText, "", {35, 76, 80, 37}),
        Picture(kPictureControl, kDuplexClass, {151, 68, 86, 86}),
        DefPushButton(kOkButton, kOk, {20, 150, 50, 14}),
        PushButton(kCancelButton, kCancel, {80, 150, 50, 14}),
    };
    add(tray);
    DlgTemplate slot = Base(kTemplateManualSlot, kDuplexCaption, 267, 225);
    // There is no kSecondText here, in line with the manual-slot kinds, whose second text id is 0.
    slot.items = {
        Frame(kFrame1, {6, 4, 140, 190}),
        LText(kMainText, "", {12, 10, 128, 179}),
        Picture(kPictureControl, kDuplexClass, {157, 6, 86, 86}),
        DefPushButton(kOkButton, kOk, {157, 204, 50, 14}),
        PushButton(kCancelButton, kCancel, {212, 204, 50, 14}),
    };
    add(slot);

    // Text and button follow from the size. For cx 165 and cy 63 the text is 145 wide and the
    // button sits at x (165 - 50) / 2 = 57, y 40, which leaves 9 units below it.
    auto warning = [&](int id, int cx, int cy, const char* text, const char* button) {
        DlgTemplate t = Base(id, kWarningCaption, cx, cy);
        t.items = {
            LText(kText1, text, {10, 10, cx - 20, 20}),
            DefPushButton(kWarningButton, button, {(cx - 50) / 2, cy - 23, 50, 14}),
        };
        add(t);
    };
    warning(kTemplateRawWarning, 165, 63, "在此应用程序中，某些设置可能无效。", kOk);
    warning(kTemplateMemfull, 236, 68, "PC没有充足的打印内存。扩充内存或将虚拟内存设置值增大", kOk);
    warning(kTemplateDiskfull, 243, 63, "磁盘可用空间不足，无法打印。请删除不需要的文件后重试。", "OK");
    return all;
}

const std::map<int, DlgTemplate>& Templates()
{
    // Built on the first call and kept until the program ends; changing or erasing entries would
    // break pointers already handed out.
    static const std::map<int, DlgTemplate> all = MakeTemplates();
    return all;
}

}  // namespace

const DlgTemplate* FindTemplate(int id)
{
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : &it->second;
}

std::vector<int> TemplateIds()
{
    std::vector<int> ids;
    // The ids come out in ascending order, as std::map iterates by key, not in the order they were
    // added.
    for (auto& [id, t] : Templates()) ids.push_back(id);
    return ids;
}

}  // namespace quorvel::duplexdlg
