#include "PageFromHtml.h"

#include <gumbo.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pagefromhtml {
namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return AsciiLower(c); });
    return s;
}

std::string AsciiUpper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return AsciiUpper(c); });
    return s;
}

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The charset label that a META element in the first 1024 bytes names, lower case, or "".
// Covers both <meta charset=...> and <meta http-equiv=... content="...; charset=...">.
std::string MetaCharset(const std::string& bytes) {
    const std::string head = AsciiLower(bytes.substr(0, 1024));
    for (size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 5)) {
        const size_t end = head.find('>', meta);
        const std::string tag = head.substr(meta, end == std::string::npos ? end : end - meta);
        size_t at = tag.find("charset");
        if (at == std::string::npos) continue;
        at += 7;
        while (at < tag.size() && IsHtmlSpace(tag[at])) ++at;
        if (at >= tag.size() || tag[at] != '=') continue;
        ++at;
        while (at < tag.size() && (IsHtmlSpace(tag[at]) || tag[at] == '"' || tag[at] == '\'')) ++at;
        size_t stop = at;
        while (stop < tag.size() && !IsHtmlSpace(tag[stop]) && tag[stop] != '"' &&
               tag[stop] != '\'' && tag[stop] != ';' && tag[stop] != '/')
            ++stop;
        if (stop > at) return tag.substr(at, stop - at);
    }
    return "";
}

// The iconv name for a charset label, or "" for UTF-8 (no conversion). Big5 pages are read
// with the Windows table, the one that the plugin's code page uses; a META that claims UTF-16
// cannot be right, since it was read as ASCII, so it means UTF-8.
std::string IconvName(const std::string& label) {
    static const std::map<std::string, std::string> names = {
        {"utf-8", ""},
        {"utf8", ""},
        {"unicode-1-1-utf-8", ""},
        {"utf-16", ""},
        {"utf-16le", ""},
        {"utf-16be", ""},
        {"big5", "CP950"},
        {"big5-hkscs", "CP950"},
        {"cn-big5", "CP950"},
        {"csbig5", "CP950"},
        {"x-x-big5", "CP950"},
        {"us-ascii", "CP1252"},
        {"ascii", "CP1252"},
        {"iso-8859-1", "CP1252"},
        {"latin1", "CP1252"},
        {"windows-1252", "CP1252"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"x-gbk", "GB18030"},
    };
    const auto found = names.find(label);
    return found != names.end() ? found->second : AsciiUpper(label);
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts with iconv; undecodable input becomes U+FFFD. Returns false when iconv does not
// know the encoding.
bool Convert(const std::string& from, const std::string& in, size_t unit, std::string& out) {
    const iconv_t raw = iconv_open("UTF-8", from.c_str());
    if (raw == reinterpret_cast<iconv_t>(-1)) return false;
    const std::unique_ptr<void, IconvCloser> cd(raw);
    out.clear();
    std::vector<char> buffer(4096);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buffer.data();
        size_t room = buffer.size();
        const size_t result = iconv(raw, &src, &left, &dst, &room);
        out.append(buffer.data(), dst);
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out += kReplacement;
        if (errno == EINVAL) break;  // cut short at the end
        const size_t skip = std::min(unit, left);
        src += skip;
        left -= skip;
    }
    return true;
}

std::string TagName(const GumboElement& element) {
    std::string name;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(element.tag);
    } else {
        GumboStringPiece original = element.original_tag;
        gumbo_tag_from_original_text(&original);
        name = AsciiLower(std::string(original.data, original.length));
    }
    switch (element.tag_namespace) {
        case GUMBO_NAMESPACE_HTML:
            return AsciiUpper(name);
        case GUMBO_NAMESPACE_SVG: {
            // SVG keeps the mixed case of names such as foreignObject.
            const GumboStringPiece piece{name.data(), name.size()};
            const char* fixed = gumbo_normalize_svg_tagname(&piece);
            return fixed ? fixed : name;
        }
        default:
            return name;
    }
}

const char* Attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

bool IsHtml(const GumboNode* node, GumboTag tag) {
    return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
           node->v.element.tag == tag && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// The type as the engine reports it: lower case, and "text" for anything it does not know.
std::string InputType(const char* attribute) {
    static const char* const known[] = {
        "hidden",   "text",  "search", "tel",      "url",   "email",
        "password", "date",  "month",  "week",     "time",  "datetime-local",
        "number",   "range", "color",  "checkbox", "radio", "file",
        "submit",   "image", "reset",  "button",
    };
    const std::string type = AsciiLower(attribute ? attribute : "");
    for (const char* name : known)
        if (type == name) return type;
    return "text";
}

// The value as the engine reports it before anyone typed: the value attribute, with the
// line breaks that single-line fields cannot hold removed (and the outer blanks of URLs and
// addresses trimmed); a checkbox or radio button without one reports "on".
std::string InputValue(const std::string& type, const char* attribute) {
    if (type == "checkbox" || type == "radio") return attribute ? attribute : "on";
    if (type == "file") return "";
    std::string value = attribute ? attribute : "";
    if (type == "text" || type == "search" || type == "tel" || type == "password" ||
        type == "url" || type == "email") {
        value.erase(std::remove_if(value.begin(), value.end(),
                                   [](char c) { return c == '\r' || c == '\n'; }),
                    value.end());
    }
    if (type == "url" || type == "email") {
        const size_t first = value.find_first_not_of(" \t\f");
        const size_t last = value.find_last_not_of(" \t\f");
        value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    return value;
}

// The text of an element's descendants as a browser's textContent has it, the contents of
// templates left out.
std::string TextContent(const GumboNode* node) {
    std::string text;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* at = stack.back();
        stack.pop_back();
        if (at->type == GUMBO_NODE_TEXT || at->type == GUMBO_NODE_WHITESPACE ||
            at->type == GUMBO_NODE_CDATA) {
            text += at->v.text.text;
            continue;
        }
        if (at->type != GUMBO_NODE_ELEMENT) continue;
        const GumboVector& children = at->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return text;
}

// A text with its blanks collapsed to single spaces and trimmed, as a title and an option's
// text read.
std::string CollapseBlanks(const std::string& text) {
    std::string collapsed;
    for (char c : text) {
        if (!IsHtmlSpace(c))
            collapsed += c;
        else if (!collapsed.empty() && collapsed.back() != ' ')
            collapsed += ' ';
    }
    if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

// The elements inside a list, each an element of the all-collection after it: an option with
// its value (its text where it has no value attribute), its text and whether the markup chose
// it; any other element (an OPTGROUP, a SCRIPT) by its tag alone.
nlohmann::ordered_json ListOptions(const GumboNode* list) {
    nlohmann::ordered_json options = nlohmann::ordered_json::array();
    std::vector<const GumboNode*> stack;
    const GumboVector& top = list->v.element.children;
    for (unsigned i = top.length; i-- > 0;)
        stack.push_back(static_cast<const GumboNode*>(top.data[i]));
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& element = node->v.element;
        if (IsHtml(node, GUMBO_TAG_OPTION)) {
            const std::string text = CollapseBlanks(TextContent(node));
            const char* value = Attribute(element, "value");
            options.push_back({{"value", value ? value : text},
                               {"text", text},
                               {"selected", Attribute(element, "selected") != nullptr}});
        } else {
            options.push_back({{"tag", TagName(element)}});
        }
        if (node->type == GUMBO_NODE_TEMPLATE) continue;
        for (unsigned i = element.children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
    return options;
}

std::string Title(const GumboNode* root) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (IsHtml(node, GUMBO_TAG_TITLE)) {
            std::string text;
            const GumboVector& children = node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i) {
                const auto* child = static_cast<const GumboNode*>(children.data[i]);
                if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                    child->type == GUMBO_NODE_CDATA)
                    text += child->v.text.text;
            }
            // The title reads with its blanks collapsed and trimmed.
            return CollapseBlanks(text);
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) continue;
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return "";
}

// All the memory of one parse, handed out from large blocks and given back at once. The parser
// would free its tree node by node, recursing into each element's children, which a page of a
// million unclosed tags turns into a stack overflow; here nothing is freed one by one but the
// large blocks the parser itself gives back (the buffers it outgrows), so that what a parse
// takes stays near what its tree holds.
class ParseArena {
public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        for (void* block : blocks_) std::free(block);
        for (void* block : large_) std::free(block);
    }

    // The parser's options: no parse errors are kept (a page would get none of them, and the
    // parser records with each the elements open at it, which for many unclosed tags takes
    // memory in the square of their number), and memory from this arena.
    GumboOptions Options() {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = &Allocate;
        options.deallocator = &Deallocate;
        options.userdata = this;
        return options;
    }

private:
    static constexpr size_t kBlockBytes = 1 << 20;
    static constexpr size_t kLargeBytes = 1 << 14;  // allocated alone, and freed when given back
    static constexpr size_t kAlign = alignof(std::max_align_t);

    static void* Allocate(void* self, size_t size) {
        return static_cast<ParseArena*>(self)->Take(size);
    }
    static void Deallocate(void* self, void* pointer) {
        static_cast<ParseArena*>(self)->GiveBack(pointer);
    }

    // The parser has no way to hear that memory ran out (it would go on through a null
    // pointer), nor can an exception pass through it: the program ends, saying why.
    [[noreturn]] static void OutOfMemory() {
        std::fputs("page-from-html: not enough memory\n", stderr);
        std::_Exit(2);
    }

    void* Take(size_t size) {
        size = (size + kAlign - 1) / kAlign * kAlign;
        if (size >= kLargeBytes) {
            void* block = std::malloc(size);
            if (!block) OutOfMemory();
            try {
                large_.insert(block);
            } catch (const std::bad_alloc&) {
                OutOfMemory();
            }
            return block;
        }
        if (size > left_) {
            void* block = std::malloc(kBlockBytes);
            if (!block) OutOfMemory();
            blocks_.push_back(block);
            next_ = static_cast<char*>(block);
            left_ = kBlockBytes;
        }
        void* taken = next_;
        next_ += size;
        left_ -= size;
        return taken;
    }

    void GiveBack(void* pointer) {
        const auto found = large_.find(pointer);
        if (found == large_.end()) return;  // with the arena
        std::free(pointer);
        large_.erase(found);
    }

    std::vector<void*> blocks_;
    std::unordered_set<void*> large_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

}  // namespace

std::string DecodeToUtf8(const std::string& bytes, std::string* note) {
    const auto starts = [&](const char* prefix) { return bytes.rfind(prefix, 0) == 0; };
    std::string out;
    if (starts("\xEF\xBB\xBF")) return bytes.substr(3);
    if (starts("\xFF\xFE") && Convert("UTF-16LE", bytes.substr(2), 2, out)) return out;
    if (starts("\xFE\xFF") && Convert("UTF-16BE", bytes.substr(2), 2, out)) return out;
    const std::string label = MetaCharset(bytes);
    const std::string name = IconvName(label);
    if (name.empty()) return bytes;
    if (Convert(name, bytes, 1, out)) return out;
    if (note) *note = "unknown charset \"" + label + "\", read as UTF-8";
    return bytes;
}

std::string FileUrl(const std::string& path) {
    const std::string absolute =
        std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

namespace {

nlohmann::ordered_json NoDocument() { return {{"document", nullptr}}; }

// A src that names a file beside its document: a relative path, with no way up out of the
// folder. A scheme ("http:", "file:", "c:") is something else: the letters before a colon
// that comes before any slash.
bool PlainRelative(const std::string& src) {
    if (src.empty() || src[0] == '/' || src[0] == '\\') return false;
    const size_t colon = src.find(':');
    if (colon != std::string::npos && colon < src.find('/')) return false;
    for (size_t at = 0; at <= src.size();) {
        const size_t end = std::min(src.find_first_of("/\\", at), src.size());
        if (src.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

FrameReader::FrameReader(const std::string& path) {
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().parent_path();
    root_ = folder.string();
    within_.push_back(root_);
}

nlohmann::ordered_json FrameReader::Frame(const char* src, const char* srcdoc,
                                          const std::string& parentUrl) {
    if (within_.size() > kMostDepth) return NoDocument();
    if (srcdoc) {
        within_.push_back(within_.back());
        nlohmann::ordered_json page = PageFromHtml(srcdoc, "about:srcdoc", this);
        within_.pop_back();
        return page;
    }
    if (!src) return NoDocument();
    const std::string given = src;
    const size_t query = std::min(given.find_first_of("?#"), given.size());
    const std::string relative = given.substr(0, query);
    if (!PlainRelative(relative)) return NoDocument();
    const std::filesystem::path file =
        (std::filesystem::path(within_.back()) / relative).lexically_normal();
    // Never outside the page's own folder, whatever the path spells.
    const std::string name = file.string();
    if (name.compare(0, root_.size(), root_) != 0 ||
        (name.size() > root_.size() && name[root_.size()] != '/'))
        return NoDocument();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return NoDocument();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || in.bad()) return NoDocument();
    within_.push_back(file.parent_path().string());
    // The frame's address is the src read against its document's address, as a browser reads
    // it; against an address with no folder of its own (about:srcdoc), its file's.
    const std::string base = parentUrl.substr(0, parentUrl.find_first_of("?#"));
    const size_t scheme = base.find("://");
    const size_t slash = base.rfind('/');
    const std::string address = scheme != std::string::npos && slash > scheme + 2
                                    ? base.substr(0, slash + 1) + given
                                    : FileUrl(name) + given.substr(query);
    nlohmann::ordered_json page = PageFromHtml(DecodeToUtf8(bytes.str()), address, this);
    within_.pop_back();
    return page;
}

nlohmann::ordered_json PageFromHtml(const std::string& html, const std::string& url,
                                    FrameReader* reader) {
    // The tree lives as long as the arena; gumbo_destroy_output is never called.
    ParseArena arena;
    const GumboOptions options = arena.Options();
    GumboOutput* const output = gumbo_parse_with_options(&options, html.data(), html.size());

    nlohmann::ordered_json elements = nlohmann::ordered_json::array();
    // Checking a radio button unchecks the others of its group (same form, same name), so
    // of several checked in the markup the last one wins, as it does while a browser parses.
    std::map<std::pair<const GumboNode*, std::string>, size_t> checkedRadio;

    struct Item {
        const GumboNode* node;
        const GumboNode* form;  // the nearest FORM around the node
    };
    std::vector<Item> stack;
    // The frame elements, in document order: their documents are read once the walk is done.
    std::vector<const GumboNode*> frames;
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = top.length; i-- > 0;)
        stack.push_back({static_cast<const GumboNode*>(top.data[i]), nullptr});
    // An explicit stack: a deeply nested page must not exhaust the call stack.
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const GumboNode* node = item.node;
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& element = node->v.element;

        nlohmann::ordered_json entry;
        entry["tag"] = TagName(element);
        if (IsHtml(node, GUMBO_TAG_INPUT)) {
            const char* name = Attribute(element, "name");
            const std::string type = InputType(Attribute(element, "type"));
            bool checked = Attribute(element, "checked") != nullptr;
            entry["name"] = name ? name : "";
            entry["type"] = type;
            entry["value"] = InputValue(type, Attribute(element, "value"));
            if (checked && type == "radio" && name && *name) {
                const auto key = std::make_pair(item.form, std::string(name));
                const auto previous = checkedRadio.find(key);
                if (previous != checkedRadio.end()) elements[previous->second]["checked"] = false;
                checkedRadio[key] = elements.size();
            }
            entry["checked"] = checked;
        } else if (IsHtml(node, GUMBO_TAG_TEXTAREA)) {
            const char* name = Attribute(element, "name");
            entry["name"] = name ? name : "";
            entry["value"] = TextContent(node);
        } else if (IsHtml(node, GUMBO_TAG_SELECT)) {
            const char* name = Attribute(element, "name");
            entry["name"] = name ? name : "";
            entry["multiple"] = Attribute(element, "multiple") != nullptr;
            // Its options are described inside it, so they are not listed again after it.
            entry["options"] = ListOptions(node);
            elements.push_back(std::move(entry));
            continue;
        }
        elements.push_back(std::move(entry));
        if (reader && (IsHtml(node, GUMBO_TAG_IFRAME) || IsHtml(node, GUMBO_TAG_FRAME)))
            frames.push_back(node);

        // A template's contents live in a fragment of their own, outside the document.
        if (node->type == GUMBO_NODE_TEMPLATE) continue;
        const GumboNode* form = IsHtml(node, GUMBO_TAG_FORM) ? node : item.form;
        for (unsigned i = element.children.length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode*>(element.children.data[i]), form});
    }

    nlohmann::ordered_json page;
    page["url"] = url;
    page["title"] = Title(output->document);
    page["elements"] = std::move(elements);
    if (!frames.empty()) {
        nlohmann::ordered_json described = nlohmann::ordered_json::array();
        for (const GumboNode* frame : frames) {
            const GumboElement& element = frame->v.element;
            described.push_back(reader->Frame(
                Attribute(element, "src"),
                IsHtml(frame, GUMBO_TAG_IFRAME) ? Attribute(element, "srcdoc") : nullptr, url));
        }
        page["frames"] = std::move(described);
    }
    return page;
}

std::string FormatPage(const nlohmann::ordered_json& page) {
    const auto text = [](const nlohmann::ordered_json& value) {
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : page.items()) {
        if (!first) out += ",\n ";
        first = false;
        out += text(key) + ":";
        // The elements one a line, and each frame on a line of its own.
        if ((key == "elements" || key == "frames") && value.is_array()) {
            out += "[";
            for (size_t i = 0; i < value.size(); ++i)
                out += (i ? ",\n  " : "\n  ") + text(value[i]);
            out += value.empty() ? "]" : "\n ]";
        } else {
            out += text(value);
        }
    }
    return out + "}\n";
}

}  // namespace pagefromhtml
