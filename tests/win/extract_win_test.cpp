// The extraction over the Windows file-system layer, under Wine: the platform itself reads
// the paths, so a name that a byte-wise reading would misjudge shows here. Hostile archives
// made by the test are refused with nothing written in the run directory or beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/windows_names.h"
#include "tests/native/zip_writer.h"
#include "uidriver.h"
#include "updater/extract.h"

namespace {

using Files = std::map<std::string, std::string>;

// Every file and folder below root + relative, by path from root: a file maps to its
// content, a folder to "<dir>".
void collect(const std::string& root, const std::string& relative, Files& files) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((root + relative + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string item = relative + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      files[item] = "<dir>";
      collect(root, item, files);
    } else {
      files[item] = uidriver::read_file(root + item);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

Files snapshot(const std::string& root) {
  Files files;
  collect(root, "", files);
  return files;
}

// sandbox\                      removed after the test
//   archive.zip                  the archive under test
//   outside\keep.txt             a canary two levels above the run directory
//   l1\outside\keep.txt          and one level above it
//   l1\run\                      the run directory the archive is extracted into
class WinExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = uidriver::fresh_temp_directory("vxnames");
    for (const char* folder : {"\\outside", "\\l1", "\\l1\\outside", "\\l1\\run"}) {
      ASSERT_TRUE(CreateDirectoryA((sandbox_ + folder).c_str(), nullptr)) << folder;
    }
    uidriver::write_file(sandbox_ + "\\outside\\keep.txt", "must stay");
    uidriver::write_file(sandbox_ + "\\l1\\outside\\keep.txt", "must stay too");
    run_ = sandbox_ + "\\l1\\run";
    archive_ = sandbox_ + "\\archive.zip";
  }

  void TearDown() override {
    // The sandbox goes with everything in it, bottom up.
    Files files = snapshot(sandbox_);
    for (auto item = files.rbegin(); item != files.rend(); ++item) {
      const std::string path = sandbox_ + item->first;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (item->second == "<dir>") {
        RemoveDirectoryA(path.c_str());
      } else {
        DeleteFileA(path.c_str());
      }
    }
    RemoveDirectoryA(sandbox_.c_str());
  }

  // Extracts into the run directory as the updater does: its path with "\" appended.
  int extract(const std::string& archive_bytes) {
    uidriver::write_file(archive_, archive_bytes);
    return updater::extract_archive(archive_, run_ + "\\", nullptr);
  }

  // Everything in the sandbox but the archive and the run directory.
  Files around_run() {
    Files files = snapshot(sandbox_);
    files.erase("\\archive.zip");
    for (auto item = files.begin(); item != files.end();) {
      const bool in_run = item->first == "\\l1\\run" || item->first.rfind("\\l1\\run\\", 0) == 0;
      item = in_run ? files.erase(item) : std::next(item);
    }
    return files;
  }

  std::string sandbox_, run_, archive_;
};

std::string with_good_entries(std::vector<ziptest::Entry> hostile) {
  hostile.insert(hostile.begin(), ziptest::file("first.txt", "first"));
  hostile.push_back(ziptest::file("after.txt", "after"));
  return ziptest::build(hostile);
}

std::string hostile_name(const std::string& name) { return with_good_entries({ziptest::file(name, "escaped")}); }

// The second central record's signature broken: minizip's next-entry step fails there.
std::string second_central_record_damaged() {
  std::string archive = ziptest::build({ziptest::file("first.txt", "first"), ziptest::file("second.txt", "second")});
  archive[archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 1)] = 'X';
  return archive;
}

TEST_F(WinExtract, HostileArchivesAreRefusedAndNothingIsWrittenInsideOrBeside) {
  ziptest::Entry link = ziptest::file("link", "..\\outside", 0);
  link.external_attributes = 0120777u << 16;
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      // A lead byte before '/': Windows reads one character where a byte-wise check sees a
      // separator, so the ".." parts climb one level more than were counted, per such pair.
      {"lead byte + '/' climbs to the run directory's sibling", hostile_name("\x81/b/../../outside/escaped.txt")},
      {"two hidden separators climb two levels", hostile_name("\x81/\x81/b/../../../outside/escaped.txt")},
      {"lead byte + '/' as a folder", with_good_entries({ziptest::directory("\x81/b/../../outside/made/")})},
      {"dot dot", hostile_name("../outside/escaped.txt")},
      {"dot dot after '\\'", hostile_name("a\\..\\..\\outside\\escaped.txt")},
      {"absolute", hostile_name(sandbox_ + "\\outside\\escaped.txt")},
      {"drive relative", hostile_name("C:escaped.txt")},
      {"UNC", hostile_name("\\\\server\\share\\escaped.txt")},
      {"device CON", hostile_name("CON")},
      {"device NUL with extension", hostile_name("NUL.txt")},
      {"device aux", hostile_name("aux")},
      {"device COM1", hostile_name("COM1")},
      {"empty name", hostile_name("")},
      {"stream", hostile_name("first.txt:hidden")},
      {"trailing dot", hostile_name("after.txt.")},
      {"trailing blank", hostile_name("after.txt ")},
      {"NUL inside the stored name", hostile_name(std::string("first.txt\0.exe", 14))},
      {"longer than MAX_PATH", hostile_name(std::string(250, 'n'))},
      {"the same file in two cases", with_good_entries({ziptest::file("Same.txt", "1"), ziptest::file("SAME.TXT", "2")})},
      {"a file and a folder of one name", with_good_entries({ziptest::file("x", "file"), ziptest::directory("X/")})},
      {"a symbolic link", with_good_entries({link})},
      {"second central record damaged", second_central_record_damaged()},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    const Files around_before = around_run();
    EXPECT_EQ(extract(c.archive), updater::kExtractFailed) << c.what;
    EXPECT_EQ(snapshot(run_), Files{}) << c.what << ": nothing is written in the run directory";
    EXPECT_EQ(around_run(), around_before) << c.what << ": nothing is written beside it";
  }
}

// The same layer writes GBK names, 乗 (81 5C) among them, where a byte-wise reading would see
// a separator: the refusals above are not a layer that writes nothing.
TEST_F(WinExtract, GbkNamesAreWrittenInsideTheRunDirectory) {
  const std::string folder = "\xCA\xFD\xBE\xDD", file = "\xCB\xB5\xC3\xF7.txt", backslash_trail = "\x81\\.txt";
  ASSERT_EQ(std::string("数据"), folder) << "the tests are compiled with GBK literals";
  EXPECT_EQ(extract(ziptest::build({ziptest::directory(folder + "/"), ziptest::file(folder + "/" + file, "gbk"),
                                    ziptest::file(backslash_trail, "trail"), ziptest::directory("\x81\\/"),
                                    ziptest::file("\x81\\/in.txt", "in")})),
            updater::kExtractDone);
  EXPECT_EQ(snapshot(run_), (Files{{"\\" + folder, "<dir>"},
                                   {"\\" + folder + "\\" + file, "gbk"},
                                   {"\\" + backslash_trail, "trail"},
                                   {"\\\x81\\", "<dir>"},
                                   {"\\\x81\\\\in.txt", "in"},
                                   {"\\install.vxfiles", folder + "\\" + file + "\r\n" + backslash_trail + "\r\n" +
                                                             "\x81\\\\in.txt\r\n"}}));
}

// The key by which the suite compares names is the platform's own comparison: for every
// two-byte character code page 936 defines, the platform's reading of it upper-cased by the
// table the file system uses (RtlUpcaseUnicodeChar); and no character the platform reads
// outside the private use area is left undefined by the suite.
TEST(WindowsNames, TheKeyIsThePlatformsReadingUpperCased) {
  using Upcase = WCHAR(WINAPI*)(WCHAR);
  const auto upcase = reinterpret_cast<Upcase>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  int defined = 0;
  std::vector<std::string> differ, missing;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      WCHAR unit[2] = {};
      const int read = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, pair, 2, unit, 2);
      char code[8];
      wsprintfA(code, "%02X%02X", lead, trail);
      if (vx::is_defined_gbk_character(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))) {
        ++defined;
        const vx::NameKey key = vx::windows_name_key(std::string(pair, 2));
        if (read != 1 || key.size() != 1 || key[0] != upcase(unit[0])) differ.push_back(code);
      } else if (read == 1 && (unit[0] < 0xE000 || unit[0] > 0xF8FF)) {
        missing.push_back(code);
      }
    }
  }
  EXPECT_GT(defined, 21000);
  EXPECT_EQ(differ, std::vector<std::string>{}) << "read or upper-cased otherwise than the platform does";
  EXPECT_EQ(missing, std::vector<std::string>{}) << "characters the platform reads that the suite refuses";
  WCHAR euro = 0;
  ASSERT_EQ(MultiByteToWideChar(936, 0, "\x80", 1, &euro, 1), 1);
  EXPECT_EQ(vx::windows_name_key("\x80" "a/"), (vx::NameKey{euro, u'A', u'\\'}));
}

// Over an installation of first.txt, on the platform's own file system: entries that are one
// file for Windows are refused with the folder unchanged; entries that only resemble the
// names the installation makes for itself are distinct files, installed each with its bytes.
TEST_F(WinExtract, NamesWindowsTakesForOneFileAreOneFile) {
  const Files installed = {{"\\first.txt", "old"}, {"\\install.vxfiles", "first.txt\r\n"}};
  const struct {
    const char* what;
    std::vector<ziptest::Entry> entries;
    const char* held;  // a file another program holds open, without sharing
    int result;
    Files after;
  } cases[] = {
      {"a staging name and the file", {ziptest::file("FIRST.TXT.VXNEW", "n"), ziptest::file("first.txt", "new")}, nullptr,
       updater::kExtractDone,
       {{"\\FIRST.TXT.VXNEW", "n"}, {"\\first.txt", "new"}, {"\\install.vxfiles", "first.txt\r\nFIRST.TXT.VXNEW\r\n"}}},
      {"a set-aside name and the file", {ziptest::file("FIRST.TXT.VXOLD", "o"), ziptest::file("first.txt", "new")}, nullptr,
       updater::kExtractDone,
       {{"\\FIRST.TXT.VXOLD", "o"}, {"\\first.txt", "new"}, {"\\install.vxfiles", "first.txt\r\nFIRST.TXT.VXOLD\r\n"}}},
      {"a set-aside name, the file and a file in use",
       {ziptest::file("FIRST.TXT.VXOLD", "o"), ziptest::file("first.txt", "new"), ziptest::file("held.txt", "h")},
       "held.txt", updater::kExtractFailed, {}},
      {"the record's staging name and the file",
       {ziptest::file("INSTALL.VXFILES.VXNEW", "r"), ziptest::file("first.txt", "new")}, nullptr, updater::kExtractDone,
       {{"\\INSTALL.VXFILES.VXNEW", "r"},
        {"\\first.txt", "new"},
        {"\\install.vxfiles", "first.txt\r\nINSTALL.VXFILES.VXNEW\r\n"}}},
      {"Cyrillic А and а", {ziptest::file("А.txt", "1"), ziptest::file("а.txt", "2")}, nullptr, updater::kExtractFailed, {}},
      {"Greek Α and α", {ziptest::file("Α.txt", "1"), ziptest::file("α.txt", "2")}, nullptr, updater::kExtractFailed, {}},
      {"fullwidth Ａ and ａ", {ziptest::file("Ａ.txt", "1"), ziptest::file("ａ.txt", "2")}, nullptr, updater::kExtractFailed, {}},
      {"a short-name alias", {ziptest::file("FIRST~1.TXT", "alias")}, nullptr, updater::kExtractFailed, {}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    for (const auto& [name, content] : installed) uidriver::write_file(run_ + name, content);
    if (c.held) uidriver::write_file(run_ + "\\" + c.held, "in use");
    const Files before = snapshot(run_);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held) {
      held = CreateFileA((run_ + "\\" + c.held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
    }
    EXPECT_EQ(extract(ziptest::build(c.entries)), c.result) << c.what;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(snapshot(run_), c.result == updater::kExtractDone ? c.after : before) << c.what;
  }
}

}  // namespace
