#include "platform/windows_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IsDevicePath, OnlyTheDeviceNamespace) {
    struct Case {
        std::wstring path;
        bool device;
    };
    const Case cases[] = {
        {L"\\\\.\\NUL", true},
        {L"\\\\.\\pipe\\tgahex", true},
        {L"\\\\.\\COM1", true},
        {L"\\\\.\\C:", true},
        {L"\\\\.\\C:\\work\\out.hex", false},
        {L"\\\\.\\z:/out.hex", false},
        {L"\\\\.\\UNC\\server\\share\\x", false},
        {L"\\\\?\\C:\\out.hex", false},
        {L"\\\\server\\share\\x", false},
        {L"NUL", false},
        {L"\\.\\NUL", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_device_path(c.path), c.device) << c.path;
}

TEST(ReservedDevicePath, LastNameIsADeviceWithAnyExtensionCaseAndFolder) {
    struct Case {
        std::wstring path;
        std::wstring device;
    };
    const Case cases[] = {
        {L"NUL", L"\\\\.\\NUL"},
        {L"nul", L"\\\\.\\nul"},
        {L"Con.txt", L"\\\\.\\Con"},
        {L"CON.tar.gz", L"\\\\.\\CON"},
        {L"C:\\work\\COM1.hex", L"\\\\.\\COM1"},
        {L"out/lpt9", L"\\\\.\\lpt9"},
        {L"C:NUL", L"\\\\.\\NUL"},
        {L"PRN ", L"\\\\.\\PRN"},
        {L"AUX:", L"\\\\.\\AUX"},
        {L"NUL .hex", L"\\\\.\\NUL"},
        {L"COM0", L""},
        {L"COM10", L""},
        {L"LPT", L""},
        {L"NULL", L""},
        {L"CONSOLE.txt", L""},
        {L"x.NUL", L""},
        {L"NUL\\x.hex", L""},
        {L"AUX\\", L""},
        {L"C:", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(reserved_device_path(c.path), c.device) << c.path;
}

// GetFullPathNameW's work in a process whose current folder is C:\work:
// a relative name joined to it, forward slashes turned into backslashes,
// and CONIN$ the console device that it names.
std::wstring full_path_in_work_folder(const std::wstring& path) {
    if (path == L"CONIN$") return L"\\\\.\\CONIN$";
    // The size check comes first so that path[1] and path[0] exist. A drive letter or a leading
    // separator keeps the path from being joined to the work folder.
    const bool absolute = path.size() >= 2 && (path[1] == L':' || path[0] == L'\\' || path[0] == L'/');
    std::wstring full = absolute ? path : L"C:\\work\\" + path;
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    return full;
}

// An empty string is how a lookup reports that it has no full path.
std::wstring full_path_never_found(const std::wstring&) {
    return std::wstring();
}

TEST(PathForSystemCalls, LongFullPathsGetThePrefixDevicesStayDevices) {
    // C:\work\ and a name of 240 characters make 248, the first length that
    // needs the prefix.
    const std::wstring name_to_limit(240, L'n');
    const std::wstring name_below_limit(239, L'n');
    const std::wstring long_name(250, L'a');
    struct Case {
        std::wstring path;
        std::wstring system_path;
    };
    const Case cases[] = {
        {L"", L""},
        {L"picture.tga", L"picture.tga"},
        {L"out/picture.hex", L"out/picture.hex"},
        {L"C:/out/picture.hex", L"C:/out/picture.hex"},
        {L"\\\\?\\C:\\" + long_name, L"\\\\?\\C:\\" + long_name},
        {L"\\\\.\\pipe\\tgahex", L"\\\\.\\pipe\\tgahex"},
        {L"\\\\.\\C:\\work\\NUL.hex", L"\\\\.\\C:\\work\\NUL.hex"},
        {L"\\\\?\\C:\\work\\NUL.hex", L"\\\\?\\C:\\work\\NUL.hex"},
        {L"\\\\?\\GLOBALROOT\\DosDevices\\C:\\" + long_name, L"\\\\?\\GLOBALROOT\\DosDevices\\C:\\" + long_name},
        {L"sub\\CON.hex", L"\\\\.\\CON"},
        {L"CONIN$", L"\\\\.\\CONIN$"},
        {name_below_limit, name_below_limit},
        {name_to_limit, L"\\\\?\\C:\\work\\" + name_to_limit},
        {L"C:/" + long_name, L"\\\\?\\C:\\" + long_name},
        {L"\\\\server\\share\\" + long_name, L"\\\\?\\UNC\\server\\share\\" + long_name},
        {L"//server/share/" + long_name, L"\\\\?\\UNC\\server\\share\\" + long_name},
    };
    for (const Case& c : cases) EXPECT_EQ(path_for_system_calls(c.path, full_path_in_work_folder), c.system_path) << c.path;
}

TEST(PathForSystemCalls, PathAsGivenWhereItsFullPathCannotBeMade) {
    const std::wstring long_path = L"C:\\" + std::wstring(300, L'a');
    // At 303 characters the path is past the limit, but with no full path to put the prefix on, it
    // is passed on unchanged.
    EXPECT_EQ(path_for_system_calls(long_path, full_path_never_found), long_path);
    EXPECT_EQ(path_for_system_calls(L"NUL", full_path_never_found), L"\\\\.\\NUL");
}

// The result is 0 where the path holds no such character. A colon is accepted only after a drive
// letter at the start or just after a prefix that leads to a drive, and the question marks of the
// prefixes themselves do not count. Pipe names are exempt.
TEST(ForbiddenNameCharacter, FirstCharacterThatNoNameMayHold) {
    struct Case {
        std::wstring path;
        wchar_t character;
    };
    const Case cases[] = {
        {L"C:\\work\\picture.hex", 0},
        {L"a*b.hex", L'*'},
        {L"what?.hex", L'?'},
        {L"<out>.hex", L'<'},
        {L"out>.hex", L'>'},
        {L"a|b*c.hex", L'|'},
        {L"say \"hi\".hex", L'"'},
        {L"picture.hex:stream", L':'},
        {L"C:\\work\\a:b", L':'},
        {L"C:picture.hex", 0},
        {L"\\\\?\\C:\\work\\picture.hex", 0},
        {L"\\\\?\\UNC\\server\\share\\picture.hex", 0},
        {L"\\\\?\\UNC\\server\\share\\what?.hex", L'?'},
        {L"\\\\?\\C:\\work\\a*b", L'*'},
        {L"\\\\.\\pipe\\a:b", 0},
        {L"\\\\.\\C:\\work\\picture.hex", 0},
        {L"\\\\.\\C:\\work\\a:b", L':'},
        {L"\\\\.\\UNC\\server\\share\\a|b", L'|'},
        {L"\\\\?\\GLOBALROOT\\DosDevices\\Z:\\work\\picture.hex", 0},
        {L"\\\\?\\globalroot\\??\\Z:\\work\\picture.hex", 0},
        {L"\\\\?\\GLOBALROOT\\Global??\\Z:\\work\\a\"b", L'"'},
        {L"\\\\?\\GLOBALROOT\\DosDevices\\Z:\\work\\a:b", L':'},
        {L"\\\\?\\GLOBALROOT\\Device\\a:b", L':'},
        {L"tab\there.hex", L'\t'},
        {L"C:\\work\\line\nfeed.hex", L'\n'},
        {L"bell\x07.hex", L'\x07'},
        {L"unit\x1f.hex", L'\x1f'},
        {L"space and ~!@#$%^&()[]{}'`;,=+.hex", 0},
        {L"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(forbidden_name_character(c.path), c.character) << c.path;
}

// The limit applies to each name between separators, not to the whole path: two names of 200 pass
// together, while 255 characters and .hex make 259 and fail.
TEST(HasOverlongName, AnyNameOfMoreThan255Characters) {
    const std::wstring longest(255, L'a');
    const std::wstring too_long(256, L'a');
    struct Case {
        std::wstring path;
        bool overlong;
    };
    const Case cases[] = {
        {longest, false},
        {too_long, true},
        {L"C:\\" + too_long + L"\\x.hex", true},
        {L"C:\\" + longest + L"\\" + longest + L".hex", true},
        {L"C:\\" + longest + L"\\" + longest, false},
        {L"out/" + too_long, true},
        {L"C:\\" + std::wstring(200, L'a') + L"/" + std::wstring(200, L'b'), false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_overlong_name(c.path), c.overlong) << c.path.size() << " characters";
}

// Each length ends just before a separator, so it cuts out a folder without its trailing one. The
// drive's root is left out, a doubled separator adds no second entry, and the last name counts
// only if a separator follows it.
TEST(FolderPrefixLengths, EachFolderOnTheWayOnce) {
    struct Case {
        std::wstring path;
        std::vector<std::wstring> folders;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\c.hex", {L"C:\\a", L"C:\\a\\b"}},
        {L"a/b/c.hex", {L"a", L"a/b"}},
        {L"a\\\\b\\c.hex", {L"a", L"a\\\\b"}},
        {L"a\\b\\", {L"a", L"a\\b"}},
        {L"C:\\c.hex", {}},
        {L"C:a\\c.hex", {L"C:a"}},
        {L"c.hex", {}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> folders;
        for (std::size_t length : folder_prefix_lengths(c.path)) folders.push_back(c.path.substr(0, length));
        EXPECT_EQ(folders, c.folders) << c.path;
    }
}

// The result is a length, 9 for out/x.hex//, and 0 where there is nothing to strip or the path is
// a root, ends in . or .., or lies in the device namespace.
TEST(LengthBeforeTrailingSeparators, OnlyAfterANameThatMustBeADirectory) {
    struct Case {
        std::wstring path;
        std::wstring name;  // the path without its trailing separators; empty for 0
    };
    const Case cases[] = {
        {L"x.hex\\", L"x.hex"},
        {L"out/x.hex//", L"out/x.hex"},
        {L"C:\\work\\x.hex\\", L"C:\\work\\x.hex"},
        {L"x.hex", L""},
        {L"\\", L""},
        {L"//", L""},
        {L"C:\\", L""},
        {L"\\\\?\\", L""},
        {L".\\", L""},
        {L"..\\", L""},
        {L"out\\..\\", L""},
        {L"\\\\.\\pipe\\tgahex\\", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path.substr(0, length_before_trailing_separators(c.path)), c.name) << c.path;
}

TEST(LastNameStart, JustPastTheSeparatorBeforeTheName) {
    struct Case {
        std::wstring path;
        std::size_t end;
        std::size_t start;
    };
    const Case cases[] = {
        {L"C:\\work\\x.hex", 13, 8}, {L"x.hex", 5, 0}, {L"out/x.hex", 9, 4}, {L"C:\\work\\x.hex\\", 13, 8}, {L"C:\\work\\", 8, 8}, {L"", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(last_name_start(c.path, c.end), c.start) << c.path << " up to " << c.end;
}

}  // namespace
