#pragma once
// The platform operations act on one software PC, which the front end attaches before it runs
// the intro and detaches afterwards.
#include "machine/pc.h"

namespace qex {

void AttachMachine(machine::Pc* pc);
// The attached PC. Calling a platform operation with none attached is a programming error.
machine::Pc& Machine();

}  // namespace qex
