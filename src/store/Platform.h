// The platform's own implementations of the file and data-protection seams: Win32 files and the
// current user's data protection on Windows; POSIX files and no protection elsewhere.
#pragma once

#include <memory>

#include "store/PasswordSeal.h"
#include "store/Files.h"

namespace ew::store {

std::unique_ptr<Files> MakePlatformFiles();

// On Windows, seals for the current user. Elsewhere it can neither seal nor unseal: Seal and
// Unseal always give nullopt.
std::unique_ptr<PasswordSeal> MakePlatformSeal();

}  // namespace ew::store
