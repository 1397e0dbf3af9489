// N-up page placement in PCL. Pages are not placed yet: nothing is sent.
#include "nup.h"

namespace quorvel::render {

namespace {

constexpr LONG kWidestCentred = 215900;  // micrometres across the printer: Letter's width

}  // namespace

void PlaceNupPage(DeviceState*) {}

DWORD PaperOffsetValue(const DeviceState* s, int which)
{
    const LONG v = LONG(s->paper.extra[which ? 1 : 0]);
    return v < 0 ? 0 : DWORD(v);
}

LONG HorizontalPageOffset(const DeviceState* s)
{
    // The landscape turn swapped the record: its height then runs across.
    const DWORD across = s->paperTurned ? s->paper.height : s->paper.width;
    const LONG microns = LONG(desc::PointsToMicrons(across));
    if (microns <= kWidestCentred) return LONG(desc::PointsToMicrons(PaperOffsetValue(s, 0)));
    return kWidestCentred - microns;
}

}  // namespace quorvel::render
