// The list tests' fixture: the program with the real list view, a spy in the
// status pane, and psim's request log read per printer.
#pragma once

#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/testing/app.h"
#include "quorvel/console/app/list/list_text.h"
#include "quorvel/console/app/list/list_view.h"

#include <QJsonArray>

namespace listtest {

using namespace quorvel::console::apptest;

struct ListTest : ConsoleTest {
    SpyView* status = nullptr;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        SetViewFactory(Pane::List, MakeListView);
        SetViewFactory(Pane::Status, [this](CConsoleApp&, QWidget* parent) {
            status = new SpyView(parent);
            return status;
        });
    }
    void TearDown() override
    {
        SetViewFactory(Pane::Status, {});
        ConsoleTest::TearDown();
    }
    static CYLMListView* List(CConsoleApp& app) { return static_cast<CYLMListView*>(app.Frame()->View(1)); }
    static std::string CellOf(CConsoleApp& app, int id, int column)
    {
        CListModel* m = List(app)->ListModel();
        const auto& rows = m->Rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == id) return m->data(m->index(int(r), column), Qt::DisplayRole).toString().toStdString();
        return "<no row>";
    }
    static bool Has(const std::vector<int>& rows, int id)
    {
        return std::find(rows.begin(), rows.end(), id) != rows.end();
    }
    // Waits until no list worker runs and every result was handled.
    static bool Settle(CConsoleApp& app)
    {
        return SpinUntil([&] { return app.GetWorkers().Running() == 0 && !app.GetWorkers().ListHeld(); });
    }
};

inline std::vector<std::string> Names(const QJsonObject& request)
{
    std::vector<std::string> out;
    for (const QJsonValue& b : request.value("bindings").toArray())
        out.push_back(b.toObject().value("oid").toString().toStdString());
    return out;
}

// The SET requests of one printer, in order, but the start-up's password check;
// a try resent on a slow machine (the same request id) counts once.
inline std::vector<QJsonObject> Sets(const Psim& r, const std::string& printer)
{
    std::vector<QJsonObject> out;
    for (const QJsonObject& o : Requests(r, printer)) {
        if (o.value("pdu").toString() != "set" || Names(o) == std::vector<std::string>{kPsPasswordVerify}) continue;
        if (!out.empty() && out.back().value("request_id") == o.value("request_id")) continue;
        out.push_back(o);
    }
    return out;
}

}  // namespace listtest
