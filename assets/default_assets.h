#pragma once
// The intro's default data files as this folder makes them, before they are encoded: the title
// cards, the credits picture, the font, the scroller text and the module. The same content on
// every run. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "assets/pictures/picture.h"

namespace qex::assets {

struct DefaultAsset {
  // The file's format: a picture to encode as QIM, SCX or the scroller font, or the bytes as
  // they are.
  enum class Form { kQim, kScx, kFont, kBytes };
  std::string name;
  Form form = Form::kBytes;
  Picture picture;                  // kQim, kScx, kFont
  std::vector<std::uint8_t> bytes;  // kBytes
};

// The files in the order the intro reads them.
std::vector<DefaultAsset> MakeDefaultAssets();

}  // namespace qex::assets
