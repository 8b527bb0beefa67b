// Picture files on Windows: names past MAX_PATH and names outside ASCII,
// for the image read in and for the picture written out.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_bytes.h"
#include "scratch.h"
#include "tag/tag_handle.h"

namespace sonomark::test {
namespace {

// Fails softly: a file that cannot be opened gives an empty vector, the same as an empty file, so
// callers compare the bytes with ones they know.
std::vector<char> readWide(const std::wstring& path) {
  std::vector<char> out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.insert(out.end(), buf, buf + got);
  CloseHandle(h);
  return out;
}

// CREATE_NEW fails if the name is already taken, so a true result means a new file that holds all
// of the bytes; a short write counts as failure.
bool writeWide(const std::wstring& path, const TagLib::ByteVector& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(h, bytes.data(), bytes.size(), &put, nullptr) && put == bytes.size();
  CloseHandle(h);
  return ok;
}

TEST(WindowsPictureNames, PastMaxPathAndOutsideAscii) {
  ScratchDir scratch;
  const std::filesystem::path audio = scratch.copy("tone.mp3", "song.mp3");
  std::wstring folder = L"\\\\?\\" + scratch.path().native();
  std::wstring plain = scratch.path().native();
  // Each round adds 61 characters, a backslash and 60 letters: a 60-character scratch path grows
  // to 121, 182, 243 and 304. The folders are made one at a time because CreateDirectoryW creates
  // only the last one in a path.
  for (int i = 0; plain.size() < 300; ++i) {
    const std::wstring part(60, static_cast<wchar_t>(L'a' + i));
    folder += L"\\" + part;
    plain += L"\\" + part;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  const TagLib::ByteVector image = pngBytes(3000);
  ASSERT_TRUE(writeWide(folder + L"\\gr\u00FC\u00DFe \u65E5\u672C.png", image));

  TagHandle h;
  ASSERT_TRUE(h.openFile(audio.c_str()));
  ASSERT_EQ(h.setPictureFromFile(plain + L"\\gr\u00FC\u00DFe \u65E5\u672C.png", 3, ""), TagStatus::Ok);
  PictureInfo info;
  ASSERT_EQ(h.savePicture(0, plain + L"\\\u00F6ut.png", info), TagStatus::Ok);
  EXPECT_EQ(info.mimeType, "image/png");
  const std::vector<char> written = readWide(folder + L"\\\u00F6ut.png");
  // Compared inside EXPECT_TRUE so that a mismatch does not print the image's bytes.
  EXPECT_TRUE(std::string(written.begin(), written.end()) == toString(image));

  // The scratch folder's removal goes through names past MAX_PATH too.
  DeleteFileW((folder + L"\\\u00F6ut.png").c_str());
  DeleteFileW((folder + L"\\gr\u00FC\u00DFe \u65E5\u672C.png").c_str());
  while (folder.size() > scratch.path().native().size() + 4) {
    RemoveDirectoryW(folder.c_str());
    folder.resize(folder.find_last_of(L'\\'));
  }
}

// A file at the name with the read-only attribute is left alone, though a
// rename over it would replace it.
TEST(WindowsPictureNames, AReadOnlyFileIsLeftAlone) {
  ScratchDir scratch;
  const std::filesystem::path audio = scratch.copy("tone.mp3", "song.mp3");
  const std::wstring target = (scratch.path() / L"cover.jpg").native();
  const TagLib::ByteVector old("an older picture");
  ASSERT_TRUE(writeWide(target, old));
  // Set after the write, as a read-only file cannot be opened for writing.
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  TagHandle h;
  ASSERT_TRUE(h.openFile(audio.c_str()));
  ASSERT_EQ(h.setPicture(jpegBytes(700), 3, ""), TagStatus::Ok);
  PictureInfo info;
  EXPECT_EQ(h.savePicture(0, target, info), TagStatus::WriteFailed);
  const std::vector<char> now = readWide(target);
  EXPECT_EQ(std::string(now.begin(), now.end()), toString(old));
  // The mask ignores other attributes the file may carry, such as archive.
  EXPECT_EQ(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
  // The scratch folder's removal cannot delete a read-only file.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace sonomark::test
