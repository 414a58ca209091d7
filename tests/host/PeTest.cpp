// The built module as the host's loader and the system see it: its export directory, its
// imports, its version resource and its title string.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BuiltFiles.h"

namespace {

using ew::test::PluginPath;

// Reads a PE file's headers and the tables that the loader uses, straight from the file.
class PeFile {
public:
    // Reads the whole file into memory. A file that can't be opened, is shorter than a DOS header
    // or lacks the PE signature leaves nt_ null, which Valid() reports.
    explicit PeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
        auto dos = At<IMAGE_DOS_HEADER>(0);
        nt_ = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
        if (!nt_ || nt_->Signature != IMAGE_NT_SIGNATURE) nt_ = nullptr;
    }

    // The public readers below dereference nt_ without checking it, so each test asserts Valid()
    // before it calls them.
    bool Valid() const { return nt_ != nullptr; }
    const IMAGE_NT_HEADERS32& Nt() const { return *nt_; }

    struct Export {
        std::string name;
        uint32_t ordinal;
        uint32_t rva;
    };
    std::string ExportModuleName() const {
        auto dir = ExportDirectory();
        return dir ? String(dir->Name) : "";
    }
    // Lists named exports only. Entry i of the name table pairs with entry i of the ordinal table,
    // whose value is an index into the address table and not yet an ordinal: with Base 1, index 2
    // means ordinal 3 and the address stored 8 bytes into AddressOfFunctions.
    std::vector<Export> Exports() const {
        std::vector<Export> exports;
        auto dir = ExportDirectory();
        if (!dir) return exports;
        for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
            uint32_t nameRva = *AtRva<uint32_t>(dir->AddressOfNames + 4 * i);
            uint16_t index = *AtRva<uint16_t>(dir->AddressOfNameOrdinals + 2 * i);
            uint32_t rva = *AtRva<uint32_t>(dir->AddressOfFunctions + 4 * index);
            exports.push_back({String(nameRva), dir->Base + index, rva});
        }
        return exports;
    }
    // Counts address slots, including any without a name. Compared with the size of Exports(), it
    // shows whether something is exported by ordinal alone.
    uint32_t ExportAddressCount() const {
        auto dir = ExportDirectory();
        return dir ? dir->NumberOfFunctions : 0;
    }
    std::vector<std::string> ImportedDlls() const {
        std::vector<std::string> dlls;
        const auto& entry = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The descriptors have no count; one with a zero Name ends the array. Without an import
        // directory the loop starts at null and the list stays empty.
        for (auto d = AtRva<IMAGE_IMPORT_DESCRIPTOR>(entry.VirtualAddress); d && d->Name; ++d) {
            dlls.push_back(String(d->Name));
        }
        return dlls;
    }

private:
    // Gives a view into bytes_, not a copy, or null when a T at this offset would run past the end
    // of the file.
    template <class T>
    const T* At(size_t offset) const {
        return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(&bytes_[offset])
                                                   : nullptr;
    }
    // Turns an address in the loaded image into a position in the file, as sections lie at
    // different places in each. For a section at address 0x2000 with its data at 0x600, rva 0x2010
    // gives 0x610. An address in no section gives the file size, which At and String take as out
    // of range.
    size_t Offset(uint32_t rva) const {
        auto section = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            const uint32_t size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                return rva - section->VirtualAddress + section->PointerToRawData;
            }
        }
        return bytes_.size();
    }
    template <class T>
    const T* AtRva(uint32_t rva) const {
        return rva ? At<T>(Offset(rva)) : nullptr;
    }
    // The length is bounded by the end of the file, so text without a terminator there is cut and
    // not overrun.
    std::string String(uint32_t rva) const {
        size_t offset = Offset(rva);
        if (offset >= bytes_.size()) return {};
        return std::string(&bytes_[offset], strnlen(&bytes_[offset], bytes_.size() - offset));
    }
    const IMAGE_EXPORT_DIRECTORY* ExportDirectory() const {
        const auto& entry = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        return AtRva<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
    }

    std::vector<char> bytes_;
    // Points into bytes_, which must not change after the constructor.
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

TEST(PluginFile, ExportsExactlyTheFourNamesForTwoFunctions) {
    PeFile pe(PluginPath());
    ASSERT_TRUE(pe.Valid());
    EXPECT_TRUE(pe.Nt().FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(pe.Nt().FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe.ExportModuleName(), "Entrywarden.spx");
    EXPECT_EQ(pe.ExportAddressCount(), 4u);

    std::vector<PeFile::Export> exports = pe.Exports();
    ASSERT_EQ(exports.size(), 4u);
    // The name table is sorted by name for lookup, so order by ordinal before pairing with the
    // expected names, whose position i stands for ordinal i + 1.
    std::sort(exports.begin(), exports.end(),
              [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
    const char* names[] = {"SPX_GetPluginInfo", "SPX_Initialize", "_SPX_GetPluginInfo@0",
                           "_SPX_Initialize@4"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(exports[i].name, names[i]);
        EXPECT_EQ(exports[i].ordinal, i + 1);
    }
    // The decorated names are the same two functions, not copies.
    EXPECT_EQ(exports[0].rva, exports[2].rva);
    EXPECT_EQ(exports[1].rva, exports[3].rva);
    EXPECT_NE(exports[0].rva, exports[1].rva);
}

TEST(PluginFile, ImportsOnlySystemLibraries) {
    PeFile pe(PluginPath());
    ASSERT_TRUE(pe.Valid());
    // Kept in lower case because import names may have any case; each is lowered before the
    // search. A compiler's separate runtime DLL would fail here.
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll",   "gdi32.dll",
                                             "ole32.dll",    "oleaut32.dll", "crypt32.dll",
                                             "advapi32.dll", "msvcrt.dll"};
    std::vector<std::string> dlls = pe.ImportedDlls();
    EXPECT_FALSE(dlls.empty());
    for (std::string dll : dlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << dll;
    }
}

TEST(PluginFile, CarriesItsVersionInJapaneseWithUnicodeStrings) {
    const std::string path = PluginPath();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half packs two 16-bit numbers, high word first: 0x00010000 and 0x00000001 read as
    // 1.0.0.1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes: one pair of language and code page, so exactly one translation.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 1200);

    for (const char* key : {"OriginalFilename", "InternalName"}) {
        char* value = nullptr;
        // The block's name is the translation pair in hexadecimal: 0x0411, then 1200 as 04b0.
        std::string query = std::string("\\StringFileInfo\\041104b0\\") + key;
        ASSERT_TRUE(
            VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << key;
        EXPECT_STREQ(value, "Entrywarden.spx") << key;
    }

    // Mapped as data, the module runs no entry point and needs none of its imports.
    HMODULE data = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(FindResourceExA(data, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1),
                              MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)),
              nullptr);
    FreeLibrary(data);
}

TEST(PluginFile, HoldsTheApplicationTitle) {
    HMODULE data = LoadLibraryExA(PluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    char title[64] = {};
    // The result counts the characters copied, without the terminator.
    EXPECT_EQ(LoadStringA(data, 0xE000, title, sizeof title), 11);
    EXPECT_STREQ(title, "Entrywarden");
    // The only string of the table.
    EXPECT_EQ(LoadStringA(data, 0xE001, title, sizeof title), 0);
    FreeLibrary(data);
}

}  // namespace
