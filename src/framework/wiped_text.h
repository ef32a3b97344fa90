// The wiping of texts of card data, PIN blocks, keys or passwords, for the code above the core:
// WipeText, WipedOnExit and AppendWiped are the core's (core/wiped_text.h), the one wipe there is.
#pragma once

#include "core/wiped_text.h"
