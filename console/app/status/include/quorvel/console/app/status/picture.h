// The status pane's picture table: for each family, picture status and frame
// the bitmap id to show, and the rule that picks one from the printer's status
// code and the animation's frame counter. No widget here: the artwork
// generator reads the same table to know what each id shows.
#pragma once

#include <optional>
#include <vector>

namespace quorvel::console {

inline constexpr int kPictureFamilies = 6;   // family codes 0 to 5
inline constexpr int kPictureStatuses = 33;  // picture statuses 0 to 32
inline constexpr int kPictureFrames = 8;     // stored frames per row
inline constexpr int kShownFrames = 5;       // frames 0 to 4 are ever shown
inline constexpr int kPictureWidth = 240;
inline constexpr int kPictureHeight = 157;
// Family 5 in status 0: the still printer, and the same with its duplex unit.
inline constexpr int kFamily5Still = 477;
inline constexpr int kSimplexOffset = 0;
inline constexpr int kDuplexOffset = 68;
inline constexpr int kSimplexMediaPath = 5;  // first media path type without a duplex unit

// Entry (family, picture status, frame): a bitmap id, or 0 for no frame and
// for any index outside the table. Family 5's status 0 is 477 without offset.
int PictureEntry(int family, int status, int frame);

// The picture status for a printer's status code: model codes 0 to 4 map it,
// later models use it as it is; family 3 (the model's own family code) shows
// status 13 as 4. A code outside 0 to 32 counts as 0.
int PictureStatus(int modelCode, int statusCode, int modelFamily);

// What the picture is drawn from.
struct PictureInputs {
    int family = 0;       // the document's family code: the table's row group
    int modelCode = 0;    // the document's model code
    int statusCode = 0;   // the printer's status code
    int modelFamily = 0;  // the model's family code
    int offset = kSimplexOffset;
};

// The id to draw; wraps `counter` to 0 above the fifth frame and at the end of
// a row. A family outside 0 to 5 counts as 0.
int PictureId(const PictureInputs& in, int& counter);

// Where an id is first named: the scene it shows.
struct PictureUse {
    int family = 0;
    int status = 0;
    int frame = 0;
    int offset = kSimplexOffset;  // kDuplexOffset for the duplex still of family 5
};

// Every id the pane can show, ascending, each once.
std::vector<int> AllPictureIds();
std::optional<PictureUse> FirstUse(int id);
// The ids of frames 0 to 4 of a row in turn (a row of n frames has n).
std::vector<int> PictureRow(int family, int status);

}  // namespace quorvel::console
