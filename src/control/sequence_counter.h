// Kept so that code naming the sequence counter's old place still compiles; it lives in debit/.
#pragma once

#include "debit/sequence_counter.h"
