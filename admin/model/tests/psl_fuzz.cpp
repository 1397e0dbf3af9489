// The .psl reader against any bytes: it must load, or refuse and leave the document empty.

#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/ui/services.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool scripted = (quorvel::ui::UseScript({}), true);
    (void)scripted;
    quorvel::ui::ClearRecord();
    quorvel::admin::TelvarDoc doc;
    auto ar = quorvel::admin::DocArchive::ForLoading(std::vector<std::uint8_t>(data, data + size));
    if (!doc.Serialize(ar) && (!doc.Devices().IsEmpty() || !doc.Unconfigured().empty())) std::abort();
    // What was loaded stores again and reloads to the same list.
    auto out = quorvel::admin::DocArchive::ForStoring();
    doc.Serialize(out);
    quorvel::admin::TelvarDoc again;
    auto in = quorvel::admin::DocArchive::ForLoading(out.Bytes());
    if (!again.Serialize(in) || again.Devices().Size() != doc.Devices().Size() ||
        again.Unconfigured().size() != doc.Unconfigured().size())
        std::abort();
    return 0;
}
