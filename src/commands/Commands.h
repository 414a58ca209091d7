// The commands as the user meets them: capture, restore, clear and About, with their questions,
// their messages and the saving of the store. They run over the seams only (the store context
// with the host's services, files and seal, and the active page's document source), so that all
// of it runs natively against the test doubles.
//
// Each command that uses the store loads it first unless it is loaded, so that it never saves a
// nearly empty store over the user's file. A command may throw (out of memory, say); the
// boundary that runs it (the window procedure, an export) ends it quietly there.
#pragma once

#include <string>
#include <string_view>

#include "forms/Document.h"
#include "store/StoreFile.h"

namespace ew::commands {

// What the panel and the menu run the commands with; the host layer builds it.
struct Environment {
    store::StoreContext& store;         // the store, the host's services, files and seal
    forms::DocumentSource& activePage;  // the page in the host's active view
};

// Records every form element of the active page (forms::ReadPage) as one record under the
// page's URL, asking before it replaces a stored record of that page (found by the URL and, where
// its ANSI form lost something, its exact form: PageStore::FindPageByUrl), then saves the store
// and says whether the file holds it. Silent when there is no page, no element collection, no
// form element or no URL.
void Capture(Environment& env);

// Writes the values stored for the active page (found as capture finds it) back into its form
// elements (forms::WritePage). Reports a page without a record; silent otherwise. Changes
// neither the store nor the file.
void Restore(Environment& env);

// Asks whether to empty the store; only IDYES empties it and rewrites the data file, then says
// that it is done, or that the file could not be written.
void Clear(Environment& env);

// The About message: the plugin's name, its version and its copyright line.
void About(Environment& env);

// The question that capture asks before it replaces a stored record: texts::kCaptureQuestionFormat
// with `title` in place of its "% s". The title goes in as it is; a '%' in it stays a '%'.
std::string FormatCaptureQuestion(std::string_view title);

// What the user is told of a damaged data file: texts::kDamagedFileKeptFormat with the name of
// the backup it was kept as (`backup`), or texts::kDamagedFileNotKept when `backup` is empty (no
// backup could be made).
std::string FormatDamageMessage(std::string_view backup);

}  // namespace ew::commands
