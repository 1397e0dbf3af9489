// The dialogs' pictures the art generator draws, in 16 colours with light grey
// (0xC0C0C0) where the dialog's own colour shows through: the Manual Duplex
// page's duplex types (pages 2 and 3 of a sheet, 32 x 32) and the watermark
// preview's frame (48 x 48) and page (36 x 44).
#pragma once

#include <QImage>

#include <vector>

namespace quorvel::driver::ui::art {

inline constexpr int kDuplexPictureSize = 32;

// Type 0..5; the landscape set shows the same arrangements for landscape sheets.
QImage DuplexPicture(int type, bool landscape);
QImage PreviewFrame();  // bitmap 220
QImage PreviewPage();   // bitmap 221

// Every picture by its bitmap id: 159..164 portrait, 165..170 landscape, 220, 221.
struct Picture {
    int id;
    QImage image;
};
std::vector<Picture> DialogPictures();

}  // namespace quorvel::driver::ui::art
