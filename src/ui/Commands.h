// The commands as the panel's buttons and the context menu run them: on the active page of the
// current host record, with the module's store. Every command that uses the store loads it
// first when nothing has loaded it yet in this process (a menu command before any panel), so
// that it never saves a nearly empty store over the user's file. None of them throws.
#pragma once

namespace ew {

// Records the active page's inputs (see forms/Forms.h).
void CaptureForm() noexcept;
// Writes the stored values back into the active page (see forms/Forms.h).
void RestoreForm() noexcept;
// Asks whether to empty the store; only IDYES empties it and rewrites the data file, then says
// that it is done, or that the file could not be written.
void ClearStore() noexcept;
// The About message: the plugin's name, its version and its copyright line.
void ShowAbout() noexcept;

}  // namespace ew
