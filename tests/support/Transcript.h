// spxhost's transcript as the Windows tests read it: its end line, and the messages it shows.
#pragma once

#include <string>
#include <string_view>

namespace ew::test {

// The last line of a run that kept the host's interface and handed back all it was given: the
// texts, the references and the BSTRs.
inline constexpr char kEndLine[] =
    R"({"end":true,"strings_outstanding":0,"com_refs_outstanding":0,"bstrs_outstanding":0})";

// A message as the tests compare them: its flags, a blank, and its bytes in hex as the
// transcript's "hex" gives them.
inline std::string ShownMessage(unsigned flags, std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown = std::to_string(flags) + " ";
    for (unsigned char c : text) shown += {digits[c >> 4], digits[c & 15]};
    return shown;
}

// The message of a transcript's ShowMessage line, as ShownMessage writes it.
template <class Json>
std::string ShownMessage(const Json& line) {
    return std::to_string(line["flags"].template get<unsigned>()) + " " +
           line["hex"].template get<std::string>();
}

}  // namespace ew::test
