// The check text by which the printer driver knows that the PrintSet key holds
// a job of this module. Shared by the module and everything that plays the
// driver; 22 printable ASCII characters.
#pragma once

#define NIVO_PRINTSET_CHECK_CODE "NivoPrintSet-7Qx2Kw9mZ"
static_assert(sizeof(NIVO_PRINTSET_CHECK_CODE) == 23, "the check text is 22 characters");
