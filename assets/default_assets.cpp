/*
 * Builds the list in memory, one maker call per file, filling either the picture or the bytes to
 * suit the form and leaving the other empty.
 */
#include "assets/default_assets.h"

#include "assets/music/song.h"
#include "assets/pictures/art.h"

namespace qex::assets {

std::vector<DefaultAsset> MakeDefaultAssets() {
  using Form = DefaultAsset::Form;
  std::vector<DefaultAsset> files;
  files.push_back({"qex.qim", Form::kQim, GroupTitleCard(), {}});
  files.push_back({"present.qim", Form::kQim, PresentsTitleCard(), {}});
  files.push_back({"intro2.qim", Form::kQim, IntroTitleCard(), {}});
  files.push_back({"credits.scx", Form::kScx, CreditsPicture(), {}});
  files.push_back({"alfa.bet", Form::kFont, ScrollerFontSheet(), {}});
  // Held in a local so that begin() and end() below belong to one string; calling the maker twice
  // could pair iterators of two different strings.
  const std::string text = ScrollerText();
  files.push_back(
      {"intro.txt", Form::kBytes, {}, std::vector<std::uint8_t>(text.begin(), text.end())});
  files.push_back({"intro.dat", Form::kBytes, {}, ComposeModule()});
  return files;
}

}  // namespace qex::assets
