// Shared by the property-sheet tests: the application, the sheet once it is
// up (through the modal-dialog driver of quorvel::testing), pictures, and the
// controls by id.
#pragma once

#include "quorvel/cpsui/sheet.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace cpsuitest {

inline QApplication& App() { return quorvel::testing::Application<QApplication>("cpsui_test"); }

using quorvel::testing::Press;
using quorvel::testing::WhenModal;

// Runs the body on the sheet once it is up; a sheet the body left open (a
// failed assertion returns early) is cancelled, so the test goes on.
inline void OnSheet(std::function<void(QWidget*)> body)
{
    WhenModal(QString::fromLatin1(quorvel::cpsui::kSheetObjectName), [body](QWidget* sheet) {
        body(sheet);
        if (!sheet->isVisible()) return;
        ADD_FAILURE() << "the sheet was left open";
        if (auto* cancel = quorvel::ui::FindControlAs<QAbstractButton>(sheet, quorvel::ui::IDCANCEL)) cancel->click();
    });
}

template <class T>
T* Control(QWidget* root, int id)
{
    return quorvel::ui::FindControlAs<T>(root, id);
}

// Runs the event loop until the condition holds (the bound only catches a hang).
inline bool Until(const std::function<bool()>& done) { return quorvel::testing::SpinUntil(done); }

// A step that must be taken, then the loop until its callback ran.
inline void Step(QWidget* sheet, const std::string& key, const std::string& value = {})
{
    std::string error;
    ASSERT_TRUE(quorvel::cpsui::SheetStep(sheet, key, value, &error)) << key << "=" << value << ": " << error;
    QCoreApplication::processEvents();
}

// A picture once the layouts settled.
inline void Shot(QWidget* w, const QString& file)
{
    QCoreApplication::processEvents();
    w->grab().save(file);
}

}  // namespace cpsuitest
