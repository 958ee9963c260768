#pragma once
// Sleeper lives in Clipboard.h with the retry scheme that uses it.
#include "Clipboard.h"
