// The command line: each command's form, the usage and help texts, and the parse of the arguments.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "TextCodePage.h"

namespace ew::ewdat::detail {

namespace {

// The form of each command: its operands, and which options it takes.
struct Form {
    const char* name;
    const char* operands[2];
    size_t count;
    bool codePage;
    bool plainPasswords;
};

constexpr Form kForms[] = {
    {"dump", {"FILE"}, 1, true, false},
    {"check", {"FILE"}, 1, true, false},
    {"build", {"JSON", "FILE"}, 2, true, true},
    {"remove", {"FILE", "URL"}, 2, true, false},
    {"salvage", {"DAMAGED", "OUT"}, 2, false, false},
};

// "dump [--codepage N] FILE".
std::string Synopsis(const Form& form) {
    std::string text = form.name;
    if (form.codePage) text += " [--codepage N]";
    if (form.plainPasswords) text += " [--plain-passwords]";
    for (size_t i = 0; i < form.count; ++i) text += std::string(" ") + form.operands[i];
    return text;
}

std::string Usage() {
    std::string text = "usage: ewdat";
    for (const Form& form : kForms) text += (&form == kForms ? " " : " | ") + Synopsis(form);
    return text + " | help";
}

std::string UsageOf(const Form& form) { return "usage: ewdat " + Synopsis(form); }

// Numbers, rising, with each run of more than two consecutive ones as one: "874", "1250 to 1258".
std::vector<std::string> NumberRuns(const std::vector<unsigned>& numbers) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < numbers.size();) {
        size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        if (last == i + 1) last = i;  // two are named each
        runs.push_back(std::to_string(numbers[i]));
        if (last > i) runs.back() += " to " + std::to_string(numbers[last]);
        i = last + 1;
    }
    return runs;
}

// What comes after the r-th of `count` items of a list: ", ", " and " or nothing.
const char* ListSeparator(size_t r, size_t count) {
    return r + 2 < count ? ", " : r + 2 == count ? " and " : "";
}

// "874, 932, 936 and 1250 to 1258".
std::string NumberList(const std::vector<unsigned>& numbers) {
    const std::vector<std::string> runs = NumberRuns(numbers);
    std::string text;
    for (size_t r = 0; r < runs.size(); ++r) text += runs[r] + ListSeparator(r, runs.size());
    return text;
}

// What a message about a code page that cannot be had says of those that can: the ANSI code
// pages of Windows' systems (in which the plugin writes its texts) that convert here.
std::string KnownCodePagesText() {
    constexpr unsigned kAnsi[] = {874,  932,  936,  949,  950,  1250, 1251,
                                  1252, 1253, 1254, 1255, 1256, 1257, 1258};
    const std::vector<unsigned> known = KnownCodePages();
    std::vector<unsigned> ansi;
    for (const unsigned number : kAnsi) {
        if (std::binary_search(known.begin(), known.end(), number)) ansi.push_back(number);
    }
    return "the ANSI code pages known here are " + NumberList(ansi) + "; ewdat --help lists all " +
           std::to_string(known.size()) + " known here";
}

// Every code page known here as a list, in lines of at most 80 columns, each indented.
std::string KnownCodePagesWrapped(const std::string& indent) {
    const std::vector<std::string> runs = NumberRuns(KnownCodePages());
    std::string text, line = indent;
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::string item =
            runs[r] + (r + 1 == runs.size() ? "." : ListSeparator(r, runs.size()));
        const std::string shown = item.substr(0, item.find_last_not_of(' ') + 1);
        if (line.size() + shown.size() > 80 && line.size() > indent.size()) {
            text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
            line = indent;
        }
        line += item;
    }
    return text + line + "\n";
}

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// "JSON and FILE".
std::string Joined(const Form& form, size_t from) {
    std::string names;
    for (size_t i = from; i < form.count; ++i)
        names += std::string(i == from ? "" : " and ") + form.operands[i];
    return names;
}

}  // namespace

std::string HelpText() {
    return "ewdat reads, checks, writes, edits and salvages Entrywarden's data file,\n"
           "Entrywarden.dat.\n"
           "\n"
           "  ewdat dump [--codepage N] FILE        the file as JSON (UTF-8) on standard output\n"
           "  ewdat check [--codepage N] FILE       whether the file reads whole: its pages and\n"
           "                                        fields, or where it is damaged\n"
           "  ewdat build [--codepage N] [--plain-passwords] JSON FILE\n"
           "                                        writes FILE anew from JSON in dump's format\n"
           "  ewdat remove [--codepage N] FILE URL  drops the first page of that URL as the page\n"
           "                                        gave it (letters A to Z in either case)\n"
           "  ewdat salvage DAMAGED OUT             writes every complete page found in DAMAGED,\n"
           "                                        also those after the damage, into OUT (a new\n"
           "                                        file), and says how many and from where\n"
           "  ewdat help, ewdat --help, ewdat -h    this text (also after any command)\n"
           "\n"
           "  --codepage N       the code page of the file's texts: the plugin writes them in\n"
           "                     its system's ANSI code page (950 for Traditional Chinese).\n"
           "                     Here the default is " +
           std::to_string(DefaultCodePage()) +
           ".\n"
           "                     The code pages known here:\n" +
           KnownCodePagesWrapped("                     ") +
           "  --plain-passwords  build: a password's \"value\" that cannot be sealed here (off\n"
           "                     Windows none can) is written unsealed, as older files hold it,\n"
           "                     instead of stopping the build; \"sealed\" values are always\n"
           "                     carried as they are.\n"
           "\n"
           "A text with characters that the code page lacks is also kept as the page gave it:\n"
           "dump shows it as \"exact\" beside its form in the code page, and build writes it\n"
           "back. A page's frames and inline frames are shown in its \"frames\", each with its\n"
           "\"path\" (its index in each frames collection from the top, as \"0/2\"), its URL,\n"
           "title and fields; check counts them, and remove drops them with their page.\n"
           "build, remove and salvage write FILE (OUT) under the lock file FILE.lock, as\n"
           "the plugin's save does, so a running host and ewdat never write it at once.\n"
           "\n"
           "Exit status: 0 done; 1 a damaged file, no page for that URL, or no complete page to\n"
           "salvage (OUT not written); 2 an error (usage, I/O, not enough memory, a text the code\n"
           "page cannot carry), the file untouched; 3 a file of a newer version or no data file "
           "at\n"
           "all, neither read nor replaced.\n";
}

// The options that take the argument after them.
bool TakesValue(std::string_view option) { return option == "--codepage"; }

Command Parse(const std::vector<std::string>& args) {
    if (args.empty()) Fail(kError, "no command given; " + Usage());
    Command command;
    command.name = args[0];
    // Help is asked for anywhere before "--", also after a command and its operands.
    bool help = command.name == "help" || IsHelpOption(command.name);
    for (size_t i = 1; i < args.size() && args[i] != "--" && !help; ++i)
        help = IsHelpOption(args[i]);
    if (help) {
        command.name = "help";
        return command;
    }
    const Form* form = nullptr;
    for (const Form& f : kForms) form = command.name == f.name ? &f : form;
    if (!form) Fail(kError, "unknown command '" + command.name + "'; " + Usage());
    command.codePageNumber = DefaultCodePage();
    size_t i = 1;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (TakesValue(option) && form->codePage) {
            if (i + 1 == args.size())
                Fail(kError, "--codepage needs a number after it; " + UsageOf(*form));
            const std::string& number = args[++i];
            unsigned long value = 0;
            bool valid = !number.empty() && number.size() <= 5 &&
                         number.find_first_not_of("0123456789") == std::string::npos;
            if (valid) value = std::stoul(number);
            if (!valid || value == 0 || value > 65535) {
                Fail(kError, "--codepage needs a code page number, not '" + number +
                                 "': " + KnownCodePagesText());
            }
            command.codePageNumber = static_cast<unsigned>(value);
        } else if (option == "--plain-passwords" && form->plainPasswords) {
            command.plainPasswords = true;
        } else {
            Fail(kError,
                 "unknown option '" + option + "' for " + command.name + "; " + UsageOf(*form));
        }
    }
    command.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    const size_t given = command.operands.size();
    if (given < form->count) {
        Fail(kError, command.name + ": " + Joined(*form, given) +
                         (form->count - given == 1 ? " is" : " are") + " missing; " +
                         UsageOf(*form));
    }
    if (given > form->count) {
        Fail(kError, command.name + " takes " + Count(form->count, "operand") + ", not " +
                         std::to_string(given) + " ('" + command.operands[form->count] +
                         "' is one too many); " + UsageOf(*form));
    }
    if (!form->codePage) return command;
    command.codePage = OpenCodePage(command.codePageNumber);
    if (!command.codePage) {
        Fail(kError, "code page " + std::to_string(command.codePageNumber) +
                         " is not known here: " + KnownCodePagesText());
    }
    return command;
}

}  // namespace ew::ewdat::detail
