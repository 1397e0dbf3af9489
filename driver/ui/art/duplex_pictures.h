// The Manual Duplex page's pictures, drawn by the art generator: pages 2 and
// 3 of a sheet in each duplex type's arrangement, 32 x 32 in 16 colours, light
// grey (0xC0C0C0) where the page's own colour shows through.
#pragma once

#include <QImage>

namespace quorvel::kelduin::art {

inline constexpr int kDuplexPictureSize = 32;

// Type 0..5; the landscape set shows the same arrangements for landscape sheets.
QImage DuplexPicture(int type, bool landscape);

}  // namespace quorvel::kelduin::art
