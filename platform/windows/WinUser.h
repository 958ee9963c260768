#pragma once

// The user this process runs as, as Windows names users.

#include <string>

namespace vellumor {

// The user's security identifier in its string form ("S-1-5-21-..."); empty
// when the process token cannot be read.
std::wstring CurrentUserSid();

// Whether the process with this id runs as the same user as this one. False
// when that cannot be told.
bool ProcessOfCurrentUser(unsigned long processId);

}  // namespace vellumor
