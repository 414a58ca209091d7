// Real controls behind a page's form elements. In window mode the host shows every input as an
// edit, check box or radio button, a text area as an edit of several lines and a list as a combo
// box (one choice) or a list box (several); once bound, the element's COM object reads and writes
// that control, so that what the plugin captures and restores is what the user sees and typed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "BrowserPage.h"

namespace spxhost {

struct LiveInput {
    // Its window text is the element's value: get_value reads it, put_value sets it.
    HWND valueWindow = nullptr;
    // Its check state (BM_GETCHECK) is the element's checked flag.
    HWND checkWindow = nullptr;
    // A list's combo box or list box, one item for each of its options in order: the items
    // chosen there are the options chosen.
    HWND listWindow = nullptr;
};

// Binds the element at `ordinal` of `page` (a page from LoadPage, EmptyPage or PageFromJson) to
// `input`, replacing an earlier binding; the page first keeps the earlier controls' current value
// and checked flag, so an empty LiveInput unbinds without losing what the user typed. Unbind
// before the controls are destroyed. False when the page has no element at that ordinal.
// Saving and describing the page give the controls' current state.
bool BindLiveInput(BrowserPage& page, int32_t ordinal, const LiveInput& input);
// The same for the element at `ordinal` of the document of the frame at `frame`, its place as
// the page's lines name it ("0/2": the third frame of the first; "" the top document). False
// also when no frame with a document stands there.
bool BindLiveInput(BrowserPage& page, const std::string& frame, int32_t ordinal,
                   const LiveInput& input);

}  // namespace spxhost
