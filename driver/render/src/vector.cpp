// HP-GL/2 state and page set-up. Vector output is not drawn yet: the state
// gets its start values (the line attributes' flags, join and end cap take
// theirs with the path output) and the set-up sends nothing.
#include "vector.h"

#include <cstring>

namespace quorvel::render {

void ResetVectorState(DeviceState* s)
{
    VectorTextState& v = s->vector;
    v.vectorFlags = 0;
    v.lineFlags = 0;
    v.lineJoin = 0;
    v.lineEndCap = 0;
    v.lineWidth = 0;
    v.miterLimit = 10.0f;
    if (v.styleArray) DeviceFree(s, v.styleArray);
    v.styleArray = nullptr;
    v.styleCount = 0;
    v.styleState = 0;
    v.penWidth = 0;
    v.strokeColor = 0;
    std::memset(v.penTransform, 0, sizeof v.penTransform);
    v.penTransform[0] = v.penTransform[3] = 1.0f;
    s->inputWindow = 0;
    // Each page's first string selects its font again.
    v.CurrentFontUniq = 0;
    v.CurrentFontSubstituted = 0;
    v.CurrentHeight = 10 * 256;
}

void SendHpglInit(DeviceState*) {}
void SendPictureFrame(DeviceState*) {}

}  // namespace quorvel::render
