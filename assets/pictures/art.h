#pragma once
// The default pictures, font and scroller text, made procedurally. Any thread.
#include <string>

#include "assets/pictures/picture.h"

namespace qex::assets {

Picture GroupTitleCard();     // qex.qim: the group's name
Picture PresentsTitleCard();  // present.qim: the word PRESENTS
Picture IntroTitleCard();     // intro2.qim: the intro's own title
// credits.scx: the logo band in rows 0 to 44, the start of the scroller line in rows 150 to 158;
// the palette holds the font's colours from index 11 on and white at 15.
Picture CreditsPicture();
Picture ScrollerFontSheet();  // alfa.bet as a 270 x 9 sheet in the colours of CreditsPicture
std::string ScrollerText();   // intro.txt: capitals and spaces only, no line ends

}  // namespace qex::assets
