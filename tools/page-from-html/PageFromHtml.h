// Turns a saved HTML page into the scriptable host's page description: the page's URL and
// title and every element in document order, as the HTML engine's all-collection lists them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pagefromhtml {

// The page's bytes as UTF-8. A byte-order mark decides first, then a charset named by a META
// element in the first 1024 bytes; without either the bytes are taken as UTF-8. Bytes that the
// encoding cannot decode become U+FFFD. An encoding that the system cannot convert from is
// taken as UTF-8 too; `note`, when given, then receives a line saying so.
std::string DecodeToUtf8(const std::string& bytes, std::string* note = nullptr);

// The file: URL of a local path, made absolute from the current directory; bytes other than
// letters, digits, "-._~" and "/" are percent-encoded.
std::string FileUrl(const std::string& path);

// The page description of a UTF-8 HTML text:
//   {"url":url,"title":...,"elements":[{"tag":"HTML"},...]}
// Tags of HTML elements are upper case; elements of other namespaces keep their case. Every
// INPUT element also carries name (empty without the attribute), type (lower case; a missing or
// unknown type is "text"), value (the value attribute; "on" for a checkbox or radio button
// without one) and checked (the checked attribute; of radio buttons checked in one group only
// the last one stays checked). A TEXTAREA carries name and value (its text); a SELECT name,
// multiple and options, the elements inside it in document order: each OPTION as value (the
// value attribute, or else its text), text (blanks collapsed) and selected (the selected
// attribute, as the markup has it: the page chooses for a list where the markup does not), any
// other element as its tag alone. The contents of a TEMPLATE are not part of the document, so
// they are not listed.
//
// With `frames`, the page's FRAME and IFRAME elements, in document order, also become its
// "frames": each the description that `frames` gives for the element's srcdoc (when it has one)
// or src, each frame a document with frames of its own.
class FrameReader;
nlohmann::ordered_json PageFromHtml(const std::string& html, const std::string& url,
                                    FrameReader* frames = nullptr);

// The documents of a page's frames, from files beside it: a src is a path relative to the
// folder of the document it is in (its URL's query and fragment dropped); one with "..", an
// absolute path, a URL of a scheme (http:, file:...) or one that cannot be read is a frame
// without a document ({"document": null}), and so is every frame deeper than kMostDepth. A
// srcdoc is the frame's HTML itself, its URL "about:srcdoc". A frame's URL is its src read
// against the URL of its document (given with --url, or the page's file: URL).
class FrameReader {
public:
    static constexpr size_t kMostDepth = 8;
    // The frames of the page at `path` (whose folder bounds every frame's file).
    explicit FrameReader(const std::string& path);
    // The description of one frame of the document at the current depth, whose address is
    // `parentUrl`: the frame's address is its src read against it.
    nlohmann::ordered_json Frame(const char* src, const char* srcdoc, const std::string& parentUrl);

private:
    std::string root_;                 // the top page's folder, absolute
    std::vector<std::string> within_;  // the folder of each document being read, top first
};

// The page description as UTF-8 JSON text with one element a line, so that pages read and
// compare well; text that is not valid UTF-8 is written as U+FFFD.
std::string FormatPage(const nlohmann::ordered_json& page);

}  // namespace pagefromhtml
