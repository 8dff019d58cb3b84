// CSystemColorTable: the colours the controls draw with, in the classic look.
#pragma once

#include "uictl/ColorPalette.h"

namespace cv::uictl {

// One process-wide table: the classic desktop colours, which is the look these controls keep here.
struct CSystemColorTable {
  Rgb buttonFace = 0xD4D0C8;
  Rgb highlight3d = 0xFFFFFF;
  Rgb shadow3d = 0x808080;
  Rgb buttonText = 0x000000;
  Rgb darkShadow3d = 0x404040;
  Rgb light3d = 0xD4D0C8;
  Rgb activeCaption = 0x0A246A;
  Rgb highlight = 0x0A246A;
  Rgb highlightText = 0xFFFFFF;
  Rgb window = 0xFFFFFF;
  Rgb windowText = 0x000000;
  Rgb grayText = 0x808080;
  Rgb menu = 0xD4D0C8;
  Rgb menuText = 0x000000;

  static const CSystemColorTable& Get();
  // A change of the desktop's colours (main thread only). Controls that keep colours of their
  // own read them again in their colour-change handling.
  static void Set(const CSystemColorTable& colours);
};

}  // namespace cv::uictl
