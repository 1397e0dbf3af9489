// What the editor pane's tests share: a console for one psim printer with the
// editor pane in place, hints to the pane as the list sends them, the shown
// controls by id and the SETs psim logged.
#pragma once

#include "quorvel/console/testing/app.h"

#include "quorvel/console/app/document.h"
#include "quorvel/console/app/editor/form_view.h"

#include <QJsonArray>

#include <set>

namespace editortest {

using namespace quorvel::console::apptest;

struct EditorTest : ConsoleTest {
    std::unique_ptr<CConsoleApp> app;
    CYLMFormView* pane = nullptr;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        RegisterEditorPane();
    }
    void TearDown() override
    {
        if (pane && HasFailure()) pane->grab().save(ShotPath(QString("failed-%1.png").arg(CurrentName())));
        if (app) app->Teardown();
        app.reset();
        SetViewFactory(Pane::Editor, {});
        ConsoleTest::TearDown();
    }
    static QString CurrentName()
    {
        return QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Starts the console for one printer; false when the start failed.
    bool Start(const std::string& ip, const std::string& node)
    {
        app = std::make_unique<CConsoleApp>(Words(ip, node));
        if (!app->InitInstance()) return false;
        pane = dynamic_cast<CYLMFormView*>(app->Frame()->View(3));
        return pane != nullptr;
    }
    // A hint as the list view sends it.
    void Show(LPARAM hint) { app->Document().UpdateAllViews(spy, hint); }

    template <class W>
    W* Get(int id) const
    {
        return dynamic_cast<W*>(pane->Control(id));
    }
    std::set<int> Visible() const
    {
        std::set<int> ids;
        for (QWidget* w : pane->findChildren<QWidget*>()) {
            bool ok = false;
            const int id = w->objectName().toInt(&ok);
            if (ok && w->parentWidget() == pane && w->isVisibleTo(pane)) ids.insert(id);
        }
        return ids;
    }
    CSettingItem& Item(int i) { return app->Settings().GetItem(i); }
};

// The SETs of one printer: each binding's oid and value text.
inline std::vector<std::pair<std::string, std::string>> Sets(const Psim& psim, const std::string& printer)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const QJsonObject& o : Requests(psim, printer)) {
        if (o.value("pdu").toString() != "set") continue;
        for (const QJsonValue& b : o.value("bindings").toArray()) {
            const QJsonObject bo = b.toObject();
            const QJsonValue v = bo.value("value");
            out.emplace_back(bo.value("oid").toString().toStdString(),
                             v.isString() ? v.toString().toStdString() : std::to_string(v.toInt()));
        }
    }
    return out;
}

}  // namespace editortest
