// The picture table as rows of statuses sharing frames, expanded once into
// the family x status x frame array that PictureId reads.
#include "quorvel/console/app/status/picture.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>

namespace quorvel::console {

namespace {

// One frame list shared by several statuses of a family. Put indexes the table with these values
// unchecked, so families must stay within 0 to 5, statuses within 0 to 32 and a list within eight
// frames.
struct Row {
    int family;
    std::initializer_list<int> statuses;
    std::initializer_list<int> frames;
};

// Ranges are spelled out: "16 to 21" is 16, 17, 18, 19, 20, 21.
const Row kRows[] = {
    {0, {0, 7}, {282}},
    {0, {1, 16, 17, 18, 19, 20, 21, 26, 27, 28, 29, 30, 31, 32}, {282, 268}},
    {0, {2}, {282, 265}},
    {0, {3}, {282, 283, 286, 285, 284}},
    {0, {4}, {292, 288}},
    {0, {5}, {291, 287, 293, 293}},
    {0, {6}, {271, 272, 272}},
    {0, {8}, {273, 274, 274}},
    {0, {9}, {289, 290}},
    {0, {10}, {282, 277, 278, 279, 280}},
    {0, {11, 24, 25}, {269, 270}},
    {0, {12, 22, 23}, {282, 267, 267}},
    {0, {13}, {276, 422}},
    {0, {14, 15}, {294, 266}},

    {1, {0, 7}, {313}},
    {1, {1, 16, 17, 18, 19, 20, 21, 26, 27, 28, 29, 30, 31, 32}, {313, 298}},
    {1, {2}, {313, 295}},
    {1, {3}, {313, 314, 315, 316, 317}},
    {1, {4}, {319, 318}},
    {1, {5}, {322, 324, 323, 323}},
    {1, {6}, {301, 302, 302}},
    {1, {8}, {304, 305, 305}},
    {1, {9}, {320, 321}},
    {1, {10}, {313, 307, 308, 310, 311}},
    {1, {11, 24, 25}, {299, 300}},
    {1, {12, 22, 23}, {313, 297, 297}},
    {1, {13}, {303, 429}},
    {1, {14, 15}, {309, 296}},

    {2, {0, 7}, {341}},
    {2, {1, 26, 27, 28, 29, 30, 31, 32}, {341, 328}},
    {2, {2}, {341, 346}},
    {2, {3}, {341, 342, 343, 344, 339}},
    {2, {4}, {353, 347}},
    {2, {5}, {350, 351, 352, 352}},
    {2, {6}, {331, 332, 332}},
    {2, {8}, {334, 335, 335}},
    {2, {9}, {348, 349}},
    {2, {10}, {341, 337, 325, 345, 340}},
    {2, {11, 24, 25}, {329, 330}},
    {2, {12}, {341, 327, 327}},
    {2, {13}, {333, 427}},
    {2, {14, 15}, {338, 326}},
    {2, {16}, {466, 467}},
    {2, {17}, {469, 470}},
    {2, {18}, {471, 472}},
    {2, {19}, {427, 464}},
    {2, {20}, {427, 473}},
    {2, {21}, {427, 468}},
    {2, {22}, {341, 474}},
    {2, {23}, {475, 476}},

    {3, {0, 7}, {379}},
    {3, {1, 16, 17, 18, 19, 20, 21, 26, 27, 28, 29, 30, 31, 32}, {379, 365}},
    {3, {2}, {379, 390}},
    {3, {3}, {379, 380, 381, 382, 383}},
    {3, {4}, {384, 385}},
    {3, {5}, {388, 376, 391, 391}},
    {3, {6}, {368, 369, 369}},
    {3, {8}, {372, 373, 373}},
    {3, {9}, {394, 387}},
    {3, {10}, {379, 362, 389, 377, 378}},
    {3, {11, 24, 25}, {366, 367}},
    {3, {12, 22, 23}, {379, 364, 364}},
    {3, {13}, {370, 371}},
    {3, {14}, {375, 363}},
    {3, {15}, {430}},

    {5, {0}, {kFamily5Still}},
    {5, {1}, {477, 506}},
    {5, {2}, {477, 505}},
    {5, {3}, {477, 507, 508, 509, 510}},
    {5, {4}, {485, 483}},
    {5, {5}, {515, 516, 511, 511}},
    {5, {6}, {513, 514, 514}},
    {5, {7}, {477}},
    {5, {8}, {492, 489, 490, 491, 488}},
    {5, {9}, {482, 484}},
    {5, {10}, {477, 481, 478, 479, 480}},
    {5, {11}, {522, 519}},
    {5, {12}, {477, 497, 497}},
    {5, {13}, {486, 487}},
    {5, {14, 15}, {517, 512}},
    {5, {16}, {501, 502}},
    {5, {17}, {493, 494}},
    {5, {18}, {495, 496}},
    {5, {19}, {487, 504}},
    {5, {20}, {487, 498}},
    {5, {21}, {487, 503}},
    {5, {22}, {477, 518}},
    {5, {23}, {500, 499}},
    {5, {24}, {522, 521}},
    {5, {25}, {522, 520}},
    {5, {26}, {543, 544}},
    {5, {27}, {543, 541}},
    {5, {28}, {546, 548}},
    {5, {29}, {487, 540}},
    {5, {30}, {552, 551}},
    {5, {31}, {552, 550}},
    {5, {32}, {554, 536}},
};

// Family 4 is family 2 but for its own paper-path jam pictures.
const Row kFamily4Rows[] = {
    {4, {11}, {526, 523}},
    {4, {24}, {526, 525}},
    {4, {25}, {526, 524}},
};

// Status code to picture status for model codes 0 to 4; codes not listed are 0.
const std::map<int, int> kOldModelStatus = {
    {1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 13}, {10, 11}, {11, 9}, {15, 12}, {16, 10}, {25, 8},
};
constexpr int kLastOldModel = 4;
constexpr int kTonerFamily = 3;  // shows its status 13 as 4
constexpr int kCartridgesOut = 13;
constexpr int kTonerOut = 4;

using Table = std::array<std::array<std::array<int, kPictureFrames>, kPictureStatuses>, kPictureFamilies>;

// Writes the row's frames under each of its statuses and leaves 0 behind them. Family 0's status 2
// becomes 282, 265 and six zeros; the first 0 is what tells PictureId and PictureRow that the row
// has ended.
void Put(Table& t, const Row& r)
{
    for (int s : r.statuses) {
        auto& frames = t[static_cast<size_t>(r.family)][static_cast<size_t>(s)];
        // Clears what an earlier row left: family 4's rows land on a copy of family 2's, and a
        // shorter list would otherwise keep the old tail.
        frames.fill(0);
        int f = 0;
        for (int id : r.frames) frames[static_cast<size_t>(f++)] = id;
    }
}

// Built on the first call and constant from then on; the static's initialisation runs once even if
// several threads ask together.
const Table& TheTable()
{
    static const Table t = [] {
        Table t{};
        for (const Row& r : kRows) Put(t, r);
        // Must stand between the two loops: family 2 has to be complete before it is copied, and
        // family 4's own rows have to overwrite the copy. Status 11 thus changes from 329, 330 to
        // 526, 523, while status 16 stays 466, 467.
        t[4] = t[2];
        for (const Row& r : kFamily4Rows) Put(t, r);
        return t;
    }();
    return t;
}

bool InRange(int v, int count) { return v >= 0 && v < count; }

}  // namespace

int PictureEntry(int family, int status, int frame)
{
    if (!InRange(family, kPictureFamilies) || !InRange(status, kPictureStatuses) || !InRange(frame, kPictureFrames))
        return 0;
    return TheTable()[static_cast<size_t>(family)][static_cast<size_t>(status)][static_cast<size_t>(frame)];
}

int PictureStatus(int modelCode, int statusCode, int modelFamily)
{
    int status = statusCode;
    if (modelCode <= kLastOldModel) {
        auto it = kOldModelStatus.find(statusCode);
        status = it == kOldModelStatus.end() ? 0 : it->second;
    }
    // Comes after the map, so that it also catches old models: model 2's code 8 maps to 13, and
    // family 3 then turns that into 4.
    if (status == kCartridgesOut && modelFamily == kTonerFamily) status = kTonerOut;
    return InRange(status, kPictureStatuses) ? status : 0;
}

// The caller advances the counter and this function only brings it back into the row, writing the
// result to the caller's variable. With family 0 in status 1, counters 0 and 1 give 282 and 268;
// counter 2 finds no frame, becomes 0 and gives 282 again.
int PictureId(const PictureInputs& in, int& counter)
{
    const int family = InRange(in.family, kPictureFamilies) ? in.family : 0;
    const int status = PictureStatus(in.modelCode, in.statusCode, in.modelFamily);
    // Keeps the stored columns 5 to 7 from being shown, and gives a negative counter a valid
    // start.
    if (counter >= kShownFrames || counter < 0) counter = 0;
    int id = PictureEntry(family, status, counter);
    if (id == 0) {
        counter = 0;
        id = PictureEntry(family, status, 0);
    }
    // Tests the status and not the id, because statuses 1 and 7 also contain 477 and must keep it.
    // With the duplex offset the still becomes 477 + 68 = 545, an id that no row holds.
    if (family == 5 && status == 0 && counter == 0) id = kFamily5Still + in.offset;
    return id;
}

// Repeated ids stay in, since each stands for one tick: family 0's status 6 gives 271, 272, 272.
// Indexes outside the table give an empty row.
std::vector<int> PictureRow(int family, int status)
{
    std::vector<int> out;
    for (int f = 0; f < kShownFrames; ++f) {
        const int id = PictureEntry(family, status, f);
        if (id == 0) break;
        out.push_back(id);
    }
    return out;
}

namespace {

// Walks the table by family, status and frame; emplace leaves an existing key alone, so the first
// place wins. Id 477 is therefore recorded at family 5, status 0, frame 0, and the ids family 4
// shares with family 2 are recorded under family 2.
const std::map<int, PictureUse>& Uses()
{
    static const std::map<int, PictureUse> uses = [] {
        std::map<int, PictureUse> m;
        for (int fam = 0; fam < kPictureFamilies; ++fam)
            for (int s = 0; s < kPictureStatuses; ++s)
                for (int f = 0; f < kShownFrames; ++f)
                    if (const int id = PictureEntry(fam, s, f)) m.emplace(id, PictureUse{fam, s, f, kSimplexOffset});
        // Added by hand because PictureId computes this id and the walk over the table cannot meet
        // it.
        m.emplace(kFamily5Still + kDuplexOffset, PictureUse{5, 0, 0, kDuplexOffset});
        return m;
    }();
    return uses;
}

}  // namespace

std::vector<int> AllPictureIds()
{
    std::vector<int> ids;
    // The map iterates in key order, which makes the result ascending and free of duplicates.
    for (const auto& [id, use] : Uses()) ids.push_back(id);
    return ids;
}

std::optional<PictureUse> FirstUse(int id)
{
    auto it = Uses().find(id);
    if (it == Uses().end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvel::console
