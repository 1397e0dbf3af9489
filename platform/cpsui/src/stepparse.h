// A script step read against the sheet's option sets, before anything is
// done: what it asks for, or why it cannot be taken. No widgets.
#pragma once

#include "optionset.h"

#include <QString>

#include <vector>

namespace quorvel::cpsui {

struct StepAction {
    enum Kind { Page, Dump, About, Revert, Select, ExtBox, Push, ExtPush } kind = Page;
    OptionSet* set = nullptr;
    int item = -1;
    LONG_PTR sel = 0;  // Select: the choice or number; ExtBox: 0 or 1; Page: the page
    QString file;      // Dump
};

// sets: the sheet's option sets in order; pages: how many pages the sheet has.
bool ParseStep(const std::vector<OptionSet*>& sets, int pages, const QString& key, const QString& value,
               StepAction* out, QString* why);

}  // namespace quorvel::cpsui
