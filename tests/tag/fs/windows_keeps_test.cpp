// What a set keeps of a file as Windows keeps it: a rewrite's copy takes the
// file's attributes, encryption, compression, creation time, rights and
// named streams; a read-only file is not written; names past MAX_PATH work,
// names of streams are refused; growth is reserved before any byte moves.
// Where this system (Wine) cannot show a property, the case says so and
// skips; docs/windows.md lists what was checked only by reading. Under Wine
// the Unix side is looked at too: a copy's mode and owner, and a rewrite
// through a symbolic link.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forwarding_file_system.h"
#include "scratch.h"
#include "tag/fs/file_system.h"
#include "tag/tag_handle.h"
#include "tag/fs/win32_paths.h"
#include "tag/save/file_names.h"

namespace sonomark::test {
namespace {

namespace fs = std::filesystem;

// Counts the rewrites, so each case knows which kind of set it made.
class CountingFileSystem : public ForwardingFileSystem {
 public:
  bool replace(const PathString& from, const PathString& to, const PathString& aside) override {
    ++replaces;
    return ForwardingFileSystem::replace(from, to, aside);
  }
  int replaces = 0;
};

// A title that fits the fixture's padding (set in place), and one that
// outgrows its ID3v2 tag at the start (the file is rewritten).
const std::string kShortTitle = "Kept";
const std::string kLongTitle(6000, 'L');
constexpr const char* kFixture = "tagged.mp3";

DWORD attributesOf(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

std::vector<std::wstring> folderEntries(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") out.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return out;
}

// ---- a rewrite keeps what the file had ------------------------------------

// One property of a file: how to give it to the target, and how to read it.
struct Property {
  const char* name;
  // Gives `path` the property; returns why this system cannot show it
  // (it did not keep it), or "" when it did.
  std::function<std::string(const fs::path&)> give;
  // The property's state as text, compared before and after the rewrite.
  std::function<std::string(const fs::path&)> read;
};

void PrintTo(const Property& p, std::ostream* os) { *os << p.name; }

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED;

std::string readAttributes(const fs::path& path) { return std::to_string(attributesOf(path) & kKeptAttributes); }

Property attribute(const char* name, DWORD attr) {
  return {name,
          [attr](const fs::path& p) -> std::string {
            if (attr && !SetFileAttributesW(p.c_str(), attr)) return "SetFileAttributesW failed";
            if ((attributesOf(p) & attr) != attr)
              return "this system does not keep the attribute (Wine keeps read-only, hidden, system and archive)";
            return "";
          },
          readAttributes};
}

std::string readCreationTime(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return "unreadable";
  return std::to_string(data.ftCreationTime.dwHighDateTime) + ":" + std::to_string(data.ftCreationTime.dwLowDateTime);
}

std::string giveCreationTime(const fs::path& path) {
  // 2001-01-01: far from any time a new copy would be given.
  FILETIME when;
  when.dwHighDateTime = 0x01C07385;
  when.dwLowDateTime = 0xC89DC000;
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot open the file";
  const BOOL ok = SetFileTime(h, &when, nullptr, nullptr);
  CloseHandle(h);
  if (!ok || readCreationTime(path) != std::to_string(when.dwHighDateTime) + ":" + std::to_string(when.dwLowDateTime))
    return "this system does not keep a creation time set on a file (Wine does not)";
  return "";
}

std::string giveEncryption(const fs::path& path) {
  if (!EncryptFileW(path.c_str()) || !(attributesOf(path) & FILE_ATTRIBUTE_ENCRYPTED))
    return "this system does not encrypt files (Wine's EncryptFileW succeeds and encrypts nothing)";
  return "";
}

std::string giveCompression(const fs::path& path) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot open the file";
  USHORT format = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  if (!ok || !(attributesOf(path) & FILE_ATTRIBUTE_COMPRESSED))
    return "this volume does not compress files (Wine's refuses FSCTL_SET_COMPRESSION)";
  return "";
}

// The DACL in text form, with its protection flag.
std::string readDacl(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != 0)
    return "unreadable";
  wchar_t* text = nullptr;
  std::string out = "unconvertible";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    out = fs::path(text).string();
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

// A protected DACL of its own: the owner may do anything, everyone else
// only read. No copy made in the folder would get it by inheritance.
std::string giveDacl(const fs::path& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)", SDDL_REVISION_1,
                                                            &sd, nullptr))
    return "cannot make the DACL";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  const std::string before = readDacl(path);
  const DWORD error = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, dacl, nullptr);
  LocalFree(sd);
  if (error != 0) return "SetNamedSecurityInfoW failed: " + std::to_string(error);
  if (readDacl(path) == before)
    return "this system keeps no DACL set on a file (Wine's SetNamedSecurityInfoW succeeds and keeps nothing)";
  return "";
}

const wchar_t kZone[] = L":Zone.Identifier";
const char kZoneText[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

std::string readZone(const fs::path& path) {
  HANDLE h =
      CreateFileW((path.native() + kZone).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "none";
  char buf[256];
  DWORD got = 0;
  if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) got = 0;
  CloseHandle(h);
  return std::string(buf, got);
}

std::string giveZone(const fs::path& path) {
  HANDLE h = CreateFileW((path.native() + kZone).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot create the stream";
  DWORD put = 0;
  WriteFile(h, kZoneText, sizeof kZoneText - 1, &put, nullptr);
  CloseHandle(h);
  WIN32_FIND_STREAM_DATA found;
  HANDLE find = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &found, 0);
  bool listed = false;
  if (find != INVALID_HANDLE_VALUE) {
    do listed = listed || std::wstring(found.cStreamName) == std::wstring(kZone) + L":$DATA";
    while (FindNextStreamW(find, &found));
    FindClose(find);
  }
  if (!listed) return "this system lists no named streams (Wine's FindFirstStreamW finds none)";
  return "";
}

const Property kProperties[] = {
    // Catches a copy left hidden as its side file was made.
    attribute("plain", 0),
    attribute("hidden", FILE_ATTRIBUTE_HIDDEN),
    attribute("system", FILE_ATTRIBUTE_SYSTEM),
    attribute("archive", FILE_ATTRIBUTE_ARCHIVE),
    attribute("not_indexed", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED),
    {"encrypted", giveEncryption, readAttributes},
    {"compressed", giveCompression, readAttributes},
    {"creation_time", giveCreationTime, readCreationTime},
    {"dacl", giveDacl, readDacl},
    {"zone_stream", giveZone, readZone},
};

class RewriteKeeps : public testing::TestWithParam<Property> {};

TEST_P(RewriteKeeps, TheFilesProperty) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(kFixture, "song.mp3");
  const std::string whyNot = GetParam().give(path);
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  const std::string before = GetParam().read(path);
  CountingFileSystem counting;
  {
    TagHandle h(counting);
    ASSERT_TRUE(h.openFile(path.c_str()));
    ASSERT_EQ(h.setText(TagField::Title, kLongTitle.c_str()), TagStatus::Ok);
  }
  ASSERT_EQ(counting.replaces, 1) << "the set was made in place: nothing here shows a rewrite";
  EXPECT_EQ(GetParam().read(path), before);
  TagHandle again;
  std::string title;
  ASSERT_TRUE(again.openFile(path.c_str()));
  ASSERT_EQ(again.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, kLongTitle);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(All, RewriteKeeps, testing::ValuesIn(kProperties),
                         [](const auto& row) { return std::string(row.param.name); });

// The side file is hidden while it exists, so a user's folder never shows
// a half-made copy.
TEST(SideFile, IsHidden) {
  ScratchDir scratch;
  const fs::path dot = scratch.path() / ".probe";
  writeBytes(dot, {'x'});
  if (attributesOf(dot) & FILE_ATTRIBUTE_HIDDEN)
    GTEST_SKIP() << "this system shows every dot file hidden (Wine does): the side file's own attribute cannot show";
  const fs::path path = scratch.copy(kFixture, "song.mp3");
  const PathString side = sideFileName(path.native());
  std::unique_ptr<File> file = FileSystem::platform().createSide(path.native(), side, SidePlace::Beside);
  ASSERT_TRUE(file);
  EXPECT_TRUE(attributesOf(side) & FILE_ATTRIBUTE_HIDDEN);
  file.reset();
  FileSystem::platform().remove(side);
}

// ---- read-only -------------------------------------------------------------

// Wine, like an administrator on Windows, grants a write open of a
// read-only file; the flag must stop the set all the same.
TEST(ReadOnlyFile, OpensForReadingAndASetFailsLeavingItAsItWas) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(kFixture, "song.mp3");
  const std::vector<char> before = readBytes(path);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<File> file = FileSystem::platform().open(path.native());
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->writable());
  file.reset();
  for (const std::string& title : {kShortTitle, kLongTitle}) {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(TagField::Title, title.c_str()), TagStatus::SaveFailed) << title.size() << " characters";
  }
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(folderEntries(scratch.path().native()), std::vector<std::wstring>{L"song.mp3"});
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- names ---------------------------------------------------------------

struct NameCase {
  const wchar_t* given;
  const wchar_t* expected;  // null: refused
};

const NameCase kNames[] = {
    {L"C:\\music\\a.mp3", L"\\\\?\\C:\\music\\a.mp3"},
    {L"C:/music/old/../a.mp3", L"\\\\?\\C:\\music\\a.mp3"},
    {L"c:\\music\\.\\a.mp3", L"\\\\?\\c:\\music\\a.mp3"},
    {L"\\\\server\\share\\a.mp3", L"\\\\?\\UNC\\server\\share\\a.mp3"},
    {L"//server/share/a.mp3", L"\\\\?\\UNC\\server\\share\\a.mp3"},
    {L"music\\a.mp3", L"music\\a.mp3"},
    {L"C:a.mp3", L"C:a.mp3"},
    {L"\\\\?\\C:\\music\\a.mp3", L"\\\\?\\C:\\music\\a.mp3"},
    {L"\\\\?\\UNC\\server\\share\\a.mp3", L"\\\\?\\UNC\\server\\share\\a.mp3"},
    {L"C:\\music\\a:b.mp3", nullptr},
    {L"C:\\music\\a.mp3:Zone.Identifier", nullptr},
    {L"\\\\?\\C:\\music\\a:b.mp3", nullptr},
    {L"\\\\server\\share\\a:b.mp3", nullptr},
    {L"ab:c.mp3", nullptr},
    {L"", nullptr},
};

TEST(SystemPath, FullNamesTakeTheLongFormAndStreamNamesAreRefused) {
  for (const NameCase& c : kNames) {
    PathString out = L"untouched";
    const bool ok = win32::systemPath(c.given, out);
    EXPECT_EQ(ok, c.expected != nullptr) << fs::path(c.given).string();
    if (ok && c.expected) {
      EXPECT_EQ(out, c.expected) << fs::path(c.given).string();
    }
  }
}

// On Windows the name opens a stream of file "a"; under Wine a file of that
// name. Either way it is no audio file of the user's, and a rewrite through
// it would leave an empty ".a" beside it.
TEST(ColonName, IsRefusedByTheOpen) {
  ScratchDir scratch;
  const std::wstring name = scratch.path().native() + L"\\a:song.mp3";
  // The scratch folder's removal never ends on such a name under Wine.
  struct Remove {
    const std::wstring& name;
    ~Remove() { DeleteFileW(name.c_str()); }
  } remove{name};
  const std::vector<char> bytes = readBytes(fixturePath(kFixture));
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  CloseHandle(h);
  const std::vector<std::wstring> entries = folderEntries(scratch.path().native());
  TagHandle handle;
  EXPECT_FALSE(handle.openFile(name.c_str()));
  EXPECT_FALSE(FileSystem::platform().open(name));
  EXPECT_EQ(folderEntries(scratch.path().native()), entries);
}

// A folder deep enough that the file's full name has over 300 characters,
// written with either separator.
struct LongPathCase {
  const char* name;
  wchar_t separator;
  const std::string* title;
  int replaces;
};

const LongPathCase kLongPaths[] = {
    {"in_place", L'\\', &kShortTitle, 0},
    {"rewrite", L'\\', &kLongTitle, 1},
    {"in_place_slashes", L'/', &kShortTitle, 0},
    {"rewrite_slashes", L'/', &kLongTitle, 1},
};

void PrintTo(const LongPathCase& c, std::ostream* os) { *os << c.name; }

class LongPath : public testing::TestWithParam<LongPathCase> {};

TEST_P(LongPath, OpensSavesAndReopensLeavingNoSideFile) {
  ScratchDir scratch;
  const LongPathCase& c = GetParam();
  std::wstring folder = L"\\\\?\\" + scratch.path().native();
  std::wstring plain = scratch.path().native();
  for (int i = 0; plain.size() < 300; ++i) {
    const std::wstring part(60, static_cast<wchar_t>(L'a' + i));
    folder += L"\\" + part;
    plain += c.separator + part;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  const std::vector<char> bytes = readBytes(fixturePath(kFixture));
  HANDLE h = CreateFileW((folder + L"\\song.mp3").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  CloseHandle(h);
  const std::wstring path = plain + c.separator + L"song.mp3";
  ASSERT_GT(path.size(), 300u);

  CountingFileSystem counting;
  {
    TagHandle handle(counting);
    ASSERT_TRUE(handle.openFile(path.c_str()));
    ASSERT_EQ(handle.setText(TagField::Title, c.title->c_str()), TagStatus::Ok);
  }
  EXPECT_EQ(counting.replaces, c.replaces);
  TagHandle again;
  std::string title;
  ASSERT_TRUE(again.openFile(path.c_str()));
  ASSERT_EQ(again.getText(TagField::Title, title), TagStatus::Ok);
  EXPECT_EQ(title, *c.title);
  again.closeFile();
  EXPECT_EQ(folderEntries(folder), std::vector<std::wstring>{L"song.mp3"});
  // The scratch folder's removal goes through names past MAX_PATH too.
  DeleteFileW((folder + L"\\song.mp3").c_str());
  while (folder.size() > scratch.path().native().size() + 4) {
    RemoveDirectoryW(folder.c_str());
    folder.resize(folder.find_last_of(L'\\'));
  }
}

INSTANTIATE_TEST_SUITE_P(All, LongPath, testing::ValuesIn(kLongPaths),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- growth reserved first -------------------------------------------------

// A reserve grows nothing: room found or not, the length and the bytes are
// as they were, and one beyond the volume's free space fails.
TEST(Reserve, FailsBeyondTheFreeSpaceAndNeverChangesTheLength) {
  ScratchDir scratch;
  const fs::path path = scratch.copy(kFixture, "song.mp3");
  const std::vector<char> before = readBytes(path);
  ULARGE_INTEGER avail;
  ASSERT_TRUE(GetDiskFreeSpaceExW(scratch.path().c_str(), &avail, nullptr, nullptr));
  struct Case {
    const char* name;
    std::uint64_t extra;
    bool ok;
  };
  const Case cases[] = {
      {"a megabyte", std::uint64_t{1} << 20, true},
      {"beyond the free space", avail.QuadPart + (std::uint64_t{1} << 30), false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file = FileSystem::platform().open(path.native());
    ASSERT_TRUE(file && file->writable());
    EXPECT_EQ(file->reserve(before.size() + c.extra), c.ok) << c.name;
    std::uint64_t size = 0;
    ASSERT_TRUE(file->size(size));
    EXPECT_EQ(size, before.size()) << c.name;
    file.reset();
    EXPECT_EQ(readBytes(path), before) << c.name;
  }
}

// ---- under Wine: what the Unix side sees ----------------------------------

// The Unix name of `path` (Wine's own kernel32 export), or "" where this is
// no Wine.
std::string unixName(const fs::path& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto get = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!get) return "";
  char* name = get(path.c_str());
  const std::string out = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Runs `script` with the Unix shell and gives back what it printed. Wine
// starts a Linux program from CreateProcessW but hands back neither a
// process to wait on nor its output: the script writes to a file and
// renames it into place last, and this waits for that name.
bool unixShell(const fs::path& folder, const std::string& script, std::string& out) {
  static int runs = 0;
  const std::string n = std::to_string(++runs);
  const fs::path file = folder / ("unix" + n + ".sh"), done = folder / ("unix" + n + ".out");
  const std::string doneName = unixName(done);
  const std::string text =
      "exec > '" + doneName + ".part' 2>&1\n" + script + "\nmv '" + doneName + ".part' '" + doneName + "'\n";
  writeBytes(file, std::vector<char>(text.begin(), text.end()));
  std::wstring line = L"/bin/sh " + fs::path(unixName(file)).wstring();
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  for (int i = 0; i < 3000 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
  if (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const std::vector<char> bytes = readBytes(done);
  out.assign(bytes.begin(), bytes.end());
  DeleteFileW(done.c_str());
  DeleteFileW(file.c_str());
  return true;
}

// A shell word for `text`, which holds no single quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// "MODE UID" of the Unix file, the mode in octal.
std::string unixModeAndOwner(const fs::path& scratch, const fs::path& path) {
  std::string out;
  if (!unixShell(scratch, "stat -c '%a %u' " + quoted(unixName(path)), out)) return "no answer from the shell";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string titleOf(const fs::path& path) {
  TagHandle h;
  std::string title;
  if (!h.openFile(path.c_str()) || h.getText(TagField::Title, title) != TagStatus::Ok) return "unreadable";
  return title;
}

struct ModeCase {
  unsigned mode;
  // What the copy comes out with before the umask: the user bits, and for
  // group and others what the file lets everyone do (Wine shows no group
  // bits, so a copy never gets more than the others have).
  unsigned copied;
};

// Copying the DACL, every row came out 0775.
TEST(UnderWine, ARewriteNeverWidensTheUnixMode) {
  ScratchDir scratch;
  if (unixName(scratch.path()).empty()) GTEST_SKIP() << "not under Wine: no Unix mode to look at";
  std::string umask;
  ASSERT_TRUE(unixShell(scratch.path(), "umask", umask));
  const unsigned mask = std::stoul(umask, nullptr, 8);
  const ModeCase cases[] = {{0600, 0600}, {0640, 0600}, {0644, 0644}, {0664, 0644}, {0666, 0666}};
  for (const ModeCase& c : cases) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", c.mode);
    const fs::path path = scratch.copy(kFixture, std::string("song") + octal + ".mp3");
    std::string ignored;
    ASSERT_TRUE(unixShell(scratch.path(), "chmod " + std::string(octal) + " " + quoted(unixName(path)), ignored));
    const std::string before = unixModeAndOwner(scratch.path(), path);
    CountingFileSystem counting;
    {
      TagHandle h(counting);
      ASSERT_TRUE(h.openFile(path.c_str())) << octal;
      ASSERT_EQ(h.setText(TagField::Title, kLongTitle.c_str()), TagStatus::Ok) << octal;
    }
    ASSERT_EQ(counting.replaces, 1) << octal << ": the set was made in place";
    EXPECT_TRUE(titleOf(path) == kLongTitle) << octal << ": the title did not take";
    char expected[16];
    std::snprintf(expected, sizeof expected, "%o", c.copied & ~mask);
    const std::string after = unixModeAndOwner(scratch.path(), path);
    EXPECT_EQ(after.substr(0, after.find(' ')), expected) << octal << " was " << before;
    EXPECT_EQ(after.substr(after.find(' ')), before.substr(before.find(' '))) << octal << ": owner";
  }
}

// Wine accepts any owner for a copy and keeps none: a rewrite of another
// user's file would give it to the saver. It fails instead, as on Windows
// without the right to give a file away; a set in place still succeeds.
TEST(UnderWine, ARewriteOfAnotherUsersFileFailsAndKeepsItsOwner) {
  ScratchDir scratch;
  if (unixName(scratch.path()).empty()) GTEST_SKIP() << "not under Wine: no Unix owner to look at";
  const fs::path path = scratch.copy(kFixture, "song.mp3");
  std::string out;
  ASSERT_TRUE(unixShell(scratch.path(), "chown 4242 " + quoted(unixName(path)) + " && echo given", out));
  if (out.rfind("given", 0) != 0) GTEST_SKIP() << "cannot give a file away here: " << out;
  const std::vector<char> before = readBytes(path);
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(TagField::Title, kLongTitle.c_str()), TagStatus::SaveFailed);
  }
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(unixModeAndOwner(scratch.path(), path), "644 4242");
  EXPECT_EQ(folderEntries(scratch.path().native()), std::vector<std::wstring>{L"song.mp3"});
  {
    TagHandle h;
    ASSERT_TRUE(h.openFile(path.c_str()));
    EXPECT_EQ(h.setText(TagField::Title, kShortTitle.c_str()), TagStatus::Ok);
  }
  EXPECT_EQ(titleOf(path), kShortTitle);
}

// Wine shows a Unix symbolic link as the file it names, with no reparse
// point. A set through the link writes that file, and leaves the link a
// link, with nothing beside it.
TEST(UnderWine, ASetThroughASymbolicLinkWritesTheFileItNames) {
  ScratchDir scratch;
  if (unixName(scratch.path()).empty()) GTEST_SKIP() << "not under Wine: no Unix symbolic link to make";
  const fs::path links = scratch.path() / "links";
  const fs::path real = scratch.path() / "real";
  ASSERT_TRUE(CreateDirectoryW(links.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
  // The scratch folder's removal under Wine leaves the links.
  struct RemoveLinks {
    const ScratchDir& scratch;
    const fs::path& links;
    ~RemoveLinks() {
      std::string ignored;
      unixShell(scratch.path(), "rm -rf " + quoted(unixName(links)), ignored);
    }
  } removeLinks{scratch, links};
  const struct {
    const char* name;
    const std::string* title;
    int replaces;
  } cases[] = {{"in_place", &kShortTitle, 0}, {"rewrite", &kLongTitle, 1}};
  for (const auto& c : cases) {
    const std::string file = std::string(c.name) + ".mp3";
    const fs::path target = real / file;
    const fs::path link = links / file;
    ASSERT_TRUE(CopyFileW(fixturePath(kFixture).c_str(), target.c_str(), TRUE));
    std::string out;
    ASSERT_TRUE(unixShell(scratch.path(), "ln -s ../real/" + file + " " + quoted(unixName(link)), out)) << out;
    CountingFileSystem counting;
    {
      TagHandle h(counting);
      ASSERT_TRUE(h.openFile(link.c_str())) << c.name;
      ASSERT_EQ(h.setText(TagField::Title, c.title->c_str()), TagStatus::Ok) << c.name;
    }
    EXPECT_EQ(counting.replaces, c.replaces) << c.name;
    EXPECT_TRUE(titleOf(target) == *c.title) << c.name << ": the file the link names kept its old title";
    ASSERT_TRUE(unixShell(scratch.path(), "test -L " + quoted(unixName(link)) + " && echo link", out));
    EXPECT_EQ(out, "link\n") << c.name << ": the link was replaced";
  }
  EXPECT_EQ(folderEntries(links.native()), (std::vector<std::wstring>{L"in_place.mp3", L"rewrite.mp3"}));
  EXPECT_EQ(folderEntries(real.native()), (std::vector<std::wstring>{L"in_place.mp3", L"rewrite.mp3"}));
}

}  // namespace
}  // namespace sonomark::test
