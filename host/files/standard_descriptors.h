#pragma once
// Standard input, output and error as every program finds them at start-up.

namespace qex::host {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (input for reading, the other
// two for writing). A program started with one closed (`>&-`, `2>&-`) would otherwise hand that
// number to the first file it opens, and its text screen, notices or reasons would land in that
// file, an output it is writing. Call first in main, before anything is opened. Where /dev/null
// cannot be opened, the program says so (if standard error is there to say it on) and ends with
// exit code 2: it cannot run without putting its text into its files.
void MakeStandardDescriptorsValid(const char* program);

}  // namespace qex::host
