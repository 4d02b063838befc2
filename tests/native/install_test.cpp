// An update installed all or nothing: failures at install time, a process killed at every
// step and the recovery at the next start, and the clean-up of what was set aside.
#include <filesystem>
#include <map>
#include <memory>

#include "tests/native/extract_test_support.h"
#include "tests/native/forwarding_file_system.h"
#include "installation/file_record.h"
#include "installation/transaction.h"

namespace {

using extracttest::Outcome;
using extracttest::read_file;
using extracttest::snapshot;
using extracttest::write_file;
using updater::kExtractDone;
using updater::kExtractFailed;
using Files = std::map<std::string, std::string>;

// An installed program and the update that replaces part of it and adds a folder and files.
class Install : public extracttest::ScratchTest {
 protected:
  void install_old() {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_ + "/data");
    write_file(target_ + "/app.exe", "installed app");
    write_file(target_ + "/readme.txt", "installed readme");
    write_file(target_ + "/data/x.txt", "installed x");
    write_file(target_ + "/notes.vxold", "the user's own");
    write_file(target_ + "/" + installation::kFilesRecordName, kOldRecord);
  }

  // What the installer recorded; an update keeps it and adds the files it brings.
  static constexpr char kOldRecord[] = "app.exe\r\nreadme.txt\r\ndata\\x.txt\r\n";

  // app.exe is larger than the pieces the recovery checks a file in.
  std::vector<ziptest::Entry> update() const {
    return {ziptest::directory("new/"),
            ziptest::directory("new/deeper/"),
            ziptest::file("new/deeper/added.txt", "added"),
            ziptest::file("app.exe", ziptest::sample_text(70000, 5)),
            ziptest::file("readme.txt", "new readme"),
            ziptest::file("data/x.txt", "new x", 0),
            ziptest::file("zz.txt", "last")};
  }

  Files old_files() {
    install_old();
    return snapshot(target_);
  }

  Files new_files() {
    install_old();
    EXPECT_EQ(extract(update()).result, kExtractDone);
    Files files = snapshot(target_);
    EXPECT_EQ(files["readme.txt"], "new readme");
    return files;
  }
};

// A file that cannot be installed, wherever it comes: nothing of the update stays, the
// installed files are byte for byte as they were, no bookkeeping is left.
TEST_F(Install, AFailureAtInstallTimeLeavesTheFolderAsItWas) {
  const Files before = old_files();
  // Every byte the update writes, its bookkeeping included.
  extracttest::WindowsLikeFileSystem counting;
  ASSERT_EQ(extract(update(), &counting).result, kExtractDone);
  const std::size_t all = counting.written();
  ziptest::Entry damaged = ziptest::file("zz2.txt", ziptest::sample_text(3000, 7));
  damaged.flip_compressed_byte = 100;
  const struct {
    const char* what;
    std::vector<std::string> locked, running;  // relative
    std::optional<std::size_t> disk_bytes;
    std::vector<std::string> folders, files;   // put in the way before the run
    std::vector<ziptest::Entry> more;         // entries after the update's
  } cases[] = {
      {"the first destination in use elsewhere", {"app.exe"}, {}, {}, {}, {}, {}},
      {"the last destination in use elsewhere", {"data/x.txt"}, {}, {}, {}, {}, {}},
      {"a running program set aside, then a destination in use", {"data/x.txt"}, {"app.exe"}, {}, {}, {}, {}},
      {"a full disk at once", {}, {}, 0, {}, {}, {}},
      {"a full disk inside the first file", {}, {}, 300, {}, {}, {}},
      {"a full disk inside the big file", {}, {}, 20000, {}, {}, {}},
      {"a full disk at the last byte", {}, {}, all - 1, {}, {}, {}},
      {"a folder where the last file goes", {}, {}, {}, {"zz.txt"}, {}, {}},
      {"a file where a folder goes", {}, {}, {}, {}, {"new"}, {}},
      {"a missing folder, at the end", {}, {}, {}, {}, {}, {ziptest::file("missing/f.txt", "f")}},
      {"a name the system refuses, at the end", {}, {}, {}, {}, {}, {ziptest::file(std::string(300, 'n'), "long")}},
      {"a name the installation keeps for itself", {}, {}, {}, {}, {}, {ziptest::file(installation::kJournalName,
                                                                                      "j")}},
      {"damaged data, at the end", {}, {}, {}, {}, {}, {damaged}},
  };
  for (const auto& c : cases) {
    install_old();
    for (const std::string& folder : c.folders) std::filesystem::create_directories(target_ + "/" + folder);
    for (const std::string& file : c.files) write_file(target_ + "/" + file, "in the way");
    const Files in_the_way = snapshot(target_);
    extracttest::WindowsLikeFileSystem windows;
    for (const std::string& name : c.locked) windows.locked.insert(target_ + "/" + name);
    for (const std::string& name : c.running) windows.running.insert(target_ + "/" + name);
    windows.disk_bytes = c.disk_bytes;
    std::vector<ziptest::Entry> entries = update();
    entries.insert(entries.end(), c.more.begin(), c.more.end());
    const Outcome outcome = extract(entries, &windows);
    EXPECT_EQ(outcome.result, kExtractFailed) << c.what;
    EXPECT_EQ(outcome.events.back(), 100) << c.what;
    EXPECT_EQ(snapshot(target_), in_the_way) << c.what << ": the folder byte for byte as before";
    if (c.folders.empty() && c.files.empty()) {
      EXPECT_EQ(in_the_way, before);
    }
  }
}

// Files that keep what is written until sync() or close(), as the platform's buffered files
// may: a kill loses what they still hold. Over a WindowsLikeFileSystem, which counts the steps.
class HoldingFileSystem : public extracttest::ForwardingFileSystem {
 public:
  explicit HoldingFileSystem(extracttest::WindowsLikeFileSystem& inner) : ForwardingFileSystem(inner) {}

  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<installation::OutputFile>& file) override {
    std::unique_ptr<installation::OutputFile> inner_file;
    const CreateResult result = inner_.create_new_file(path, inner_file);
    if (result == CreateResult::kCreated) file = std::make_unique<File>(std::move(inner_file));
    return result;
  }

 private:
  class File : public installation::OutputFile {
   public:
    explicit File(std::unique_ptr<installation::OutputFile> inner) : inner_(std::move(inner)) {}
    bool write(const void* data, std::size_t size) override {
      held_.append(static_cast<const char*>(data), size);
      return true;
    }
    bool set_times(const installation::FileTimes& times) override { return pass_on() && inner_->set_times(times); }
    bool sync(bool to_disk) override { return pass_on() && inner_->sync(to_disk); }
    bool close() override { return pass_on() && inner_->close(); }

   private:
    bool pass_on() {
      const bool written = held_.empty() || inner_->write(held_.data(), held_.size());
      held_.clear();
      return written;
    }
    std::unique_ptr<installation::OutputFile> inner_;
    std::string held_;
  };
};

// The state a kill leaves, and the recovery at the next start, for a kill at every step of
// the extraction: the folder is wholly old or wholly new afterwards, and the journal gone;
// the entry shows the release the folder holds. Both when every write reaches the system at
// once and when the files hold writes back until they are synced or closed (a journal record
// must then be synced before its step is taken).
TEST_F(Install, AKillAtAnyStepIsRecoveredToTheOldOrTheNewFolder) {
  const Files before = old_files();
  Files after = new_files();
  after["install.vxversion"] = "5.6\r\n";
  const extracttest::Entry old_entry = target_ + " 5.5", new_entry = target_ + " 5.6";
  for (const bool holding : {false, true}) {
    const char* const writes = holding ? "writes held back" : "writes reach the system";
    int olds = 0, news = 0;
    for (int k = 1;; ++k) {
      install_old();
      extracttest::WindowsLikeFileSystem dying;
      dying.kill_at = k;
      HoldingFileSystem held(dying);
      entry_ = old_entry;
      extracttest::RecordedRegistration dying_registration(entry_, &dying);
      const Outcome outcome = extract(update(), holding ? static_cast<installation::FileSystem*>(&held) : &dying,
                                      installation::Version{5, 6, 0, 0}, &dying_registration);
      if (!dying.killed) {
        EXPECT_EQ(outcome.result, kExtractDone) << writes << ": the run that outlives every step";
        EXPECT_EQ(snapshot(target_), after) << writes;
        EXPECT_EQ(entry_, new_entry) << writes;
        break;
      }
      const installation::Recovery recovery = installation::recover_interrupted_install(installation::platform_file_system(), registration_, target_);
      EXPECT_NE(recovery, installation::Recovery::kLeft) << writes << ", killed at step " << k;
      const Files recovered = snapshot(target_);
      EXPECT_TRUE(recovered == before || recovered == after) << writes << ", killed at step " << k;
      EXPECT_EQ(entry_, recovered == after ? new_entry : old_entry) << writes << ", killed at step " << k;
      olds += recovered == before;
      news += recovered == after;
      // A second start finds nothing left to do.
      EXPECT_EQ(installation::recover_interrupted_install(installation::platform_file_system(), registration_, target_),
                installation::Recovery::kNothing)
          << writes << ", killed at step " << k;
    }
    EXPECT_GT(olds, 0) << writes;
    EXPECT_GT(news, 0) << writes << ": kills during the swap are completed";
  }
}

// A disk as a power cut leaves it: what was written to a file is on the disk only once the
// file was synced to the disk (closing it is not enough: the system writes it back later);
// the folder changes (a file made, renamed, deleted) are kept in the order they were made, as
// a journaling file system keeps them. Over a WindowsLikeFileSystem, which counts the steps
// and stops them at the cut.
class PowerCutFileSystem : public extracttest::ForwardingFileSystem {
 public:
  explicit PowerCutFileSystem(extracttest::WindowsLikeFileSystem& inner)
      : ForwardingFileSystem(inner), windows_(inner) {}

  // The files as the disk holds them after the cut: each file this file system made holds
  // what it held when it was last synced to the disk.
  void cut() {
    for (const auto& [key, held] : on_disk_) {
      if (windows_.exists(held.path)) write_file(windows_.found(held.path), *held.disk);
    }
  }

  CreateResult create_new_file(const vx::Text& path, std::unique_ptr<installation::OutputFile>& file) override {
    std::unique_ptr<installation::OutputFile> inner_file;
    const CreateResult result = inner_.create_new_file(path, inner_file);
    if (result == CreateResult::kCreated) {
      auto disk = std::make_shared<std::string>();
      on_disk_[vx::windows_name_key(path)] = {path, disk};
      file = std::make_unique<File>(std::move(inner_file), disk);
    }
    return result;
  }
  bool replace_file(const vx::Text& source, const vx::Text& destination) override {
    if (!inner_.replace_file(source, destination)) return false;
    const auto moved = on_disk_.find(vx::windows_name_key(source));
    if (moved == on_disk_.end()) {
      on_disk_.erase(vx::windows_name_key(destination));
    } else {
      const Held held{destination, moved->second.disk};
      on_disk_.erase(moved);
      on_disk_[vx::windows_name_key(destination)] = held;
    }
    return true;
  }
  bool remove_file(const vx::Text& path) override {
    const bool gone = inner_.remove_file(path);
    if (gone) on_disk_.erase(vx::windows_name_key(path));
    return gone;
  }

 private:
  class File : public installation::OutputFile {
   public:
    File(std::unique_ptr<installation::OutputFile> inner, std::shared_ptr<std::string> disk)
        : inner_(std::move(inner)), disk_(std::move(disk)) {}
    bool write(const void* data, std::size_t size) override {
      if (!inner_->write(data, size)) return false;
      written_.append(static_cast<const char*>(data), size);
      return true;
    }
    bool set_times(const installation::FileTimes& times) override { return inner_->set_times(times); }
    bool sync(bool to_disk) override {
      if (!inner_->sync(to_disk)) return false;
      if (to_disk) *disk_ = written_;
      return true;
    }
    bool close() override { return inner_->close(); }

   private:
    std::unique_ptr<installation::OutputFile> inner_;
    std::shared_ptr<std::string> disk_;
    std::string written_;
  };

  extracttest::WindowsLikeFileSystem& windows_;
  // What the disk holds of each file this file system made, by the key of its name now.
  struct Held {
    vx::Text path;
    std::shared_ptr<std::string> disk;
  };
  std::map<vx::NameKey, Held> on_disk_;
};

// A power cut at every step of the extraction, then the recovery at the next start: the
// folder is wholly old or wholly new, whatever the system had not yet written to the disk.
TEST_F(Install, APowerCutAtAnyStepIsRecoveredToTheOldOrTheNewFolder) {
  const Files before = old_files();
  const Files after = new_files();
  int olds = 0, news = 0;
  for (int k = 1;; ++k) {
    install_old();
    extracttest::WindowsLikeFileSystem dying;
    dying.kill_at = k;
    PowerCutFileSystem disk(dying);
    const Outcome outcome = extract(update(), &disk);
    if (!dying.killed) {
      EXPECT_EQ(outcome.result, kExtractDone) << "the run that outlives every step";
      break;
    }
    disk.cut();
    installation::recover_interrupted_install(installation::platform_file_system(), registration_, target_);
    const Files recovered = snapshot(target_);
    EXPECT_TRUE(recovered == before || recovered == after) << "cut at step " << k;
    olds += recovered == before;
    news += recovered == after;
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0) << "cuts after the closing record are completed";
}

// The recovery itself killed at every step, after a kill in the middle of the swap: the next
// start still ends with the old or the new folder.
TEST_F(Install, ARecoveryKilledAtAnyStepIsRecoveredAgain) {
  const Files before = old_files();
  const Files after = new_files();
  // Find kills that leave a swap half done: the journal decided, some files in, some staged.
  std::vector<int> half_swapped;
  for (int k = 1;; ++k) {
    install_old();
    extracttest::WindowsLikeFileSystem dying;
    dying.kill_at = k;
    extract(update(), &dying);
    if (!dying.killed) break;
    const installation::InstallRecord record = installation::parse_journal(read_file(target_ + "/" + installation::kJournalName));
    if (record.decided && read_file(target_ + "/app.exe") != "installed app" && extracttest::exists(target_ + "/zz.txt.vxnew")) {
      half_swapped.push_back(k);
    }
  }
  ASSERT_FALSE(half_swapped.empty());
  for (int k : half_swapped) {
    for (int j = 1;; ++j) {
      install_old();
      extracttest::WindowsLikeFileSystem dying;
      dying.kill_at = k;
      extract(update(), &dying);
      extracttest::WindowsLikeFileSystem dying_again;
      dying_again.kill_at = j;
      installation::recover_interrupted_install(dying_again, registration_, target_);
      installation::recover_interrupted_install(installation::platform_file_system(), registration_, target_);
      EXPECT_EQ(snapshot(target_), after) << "killed at step " << k << ", the recovery at step " << j;
      if (!dying_again.killed) break;
    }
  }
  EXPECT_NE(before, after);
}

// The closing record is trusted only whole, and a new file only when it still holds what was
// recorded (a power cut may lose what the system had not stored): otherwise back to old.
TEST_F(Install, RecoveryRollsForwardOnlyWhenEveryNewFileIsWholeAndRecorded) {
  const Files before = old_files();
  const Files after = new_files();
  // The kill right after the closing record reached the disk: every file still staged.
  int decided_at = 0;
  for (int k = 1; decided_at == 0; ++k) {
    install_old();
    extracttest::WindowsLikeFileSystem dying;
    dying.kill_at = k;
    extract(update(), &dying);
    ASSERT_TRUE(dying.killed);
    if (installation::parse_journal(read_file(target_ + "/" + installation::kJournalName)).decided) decided_at = k;
  }
  const std::string journal = target_ + "/" + installation::kJournalName;
  const struct {
    const char* what;
    void (*damage)(const std::string& target, const std::string& journal);
    const Files* expected;
  } cases[] = {
      {"untouched", [](const std::string&, const std::string&) {}, &after},
      {"a staged file lost its end",
       [](const std::string& target, const std::string&) {
         std::filesystem::resize_file(target + "/app.exe.vxnew", 100);
       },
       &before},
      {"a staged file changed",
       [](const std::string& target, const std::string&) { write_file(target + "/zz.txt.vxnew", "LAST"); }, &before},
      {"a staged file changed in its last piece",
       [](const std::string& target, const std::string&) {
         std::string bytes = read_file(target + "/app.exe.vxnew");
         bytes[bytes.size() - 1] ^= 1;
         write_file(target + "/app.exe.vxnew", bytes);
       },
       &before},
      {"a staged file grew",
       [](const std::string& target, const std::string&) {
         write_file(target + "/zz.txt.vxnew", read_file(target + "/zz.txt.vxnew") + "more");
       },
       &before},
      {"a staged file gone",
       [](const std::string& target, const std::string&) { std::filesystem::remove(target + "/zz.txt.vxnew"); },
       &before},
      {"the closing record cut short",
       [](const std::string&, const std::string& journal) {
         std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 2);
       },
       &before},
      {"the closing record's checksum wrong",
       [](const std::string&, const std::string& journal) {
         std::string bytes = read_file(journal);
         bytes[bytes.size() - 2] ^= 1;  // its last digit
         write_file(journal, bytes);
       },
       &before},
  };
  for (const auto& c : cases) {
    install_old();
    extracttest::WindowsLikeFileSystem dying;
    dying.kill_at = decided_at;
    extract(update(), &dying);
    c.damage(target_, journal);
    installation::recover_interrupted_install(installation::platform_file_system(), registration_, target_);
    const Files recovered = snapshot(target_);
    EXPECT_EQ(recovered, *c.expected) << c.what;
  }
}

// Only what an update set aside is removed at the next start; a user's own file of the same
// kind of name stays, and one still in use stays recorded until it can go.
TEST_F(Install, OnlyTheFilesAnUpdateSetAsideAreRemoved) {
  install_old();
  write_file(target_ + "/update.exe", "old updater");
  extracttest::WindowsLikeFileSystem windows;
  windows.running = {target_ + "/app.exe", target_ + "/update.exe"};
  ASSERT_EQ(extract({ziptest::file("app.exe", "new app"), ziptest::file("update.exe", "new updater")}, &windows).result,
            kExtractDone);
  EXPECT_EQ(installation::recorded_set_aside_files(windows, target_), (std::vector<vx::Text>{"app.exe.vxold",
                                                                       "update.exe.vxold"}));
  EXPECT_EQ(read_file(target_ + "/app.exe.vxold"), "installed app");

  // The viewer has ended; the updater still runs.
  windows.running = {target_ + "/update.exe.vxold"};
  installation::tidy_run_directory(windows, registration_, target_);
  EXPECT_FALSE(extracttest::exists(target_ + "/app.exe.vxold"));
  EXPECT_EQ(read_file(target_ + "/update.exe.vxold"), "old updater");
  EXPECT_EQ(read_file(target_ + "/notes.vxold"), "the user's own");
  EXPECT_EQ(installation::recorded_set_aside_files(windows, target_), std::vector<vx::Text>{"update.exe.vxold"});

  windows.running.clear();
  installation::tidy_run_directory(windows, registration_, target_);
  EXPECT_EQ(snapshot(target_), (Files{{"app.exe", "new app"},
                                      {"update.exe", "new updater"},
                                      {"readme.txt", "installed readme"},
                                      {"data", "<dir>"},
                                      {"data/x.txt", "installed x"},
                                      {"notes.vxold", "the user's own"},
                                      {installation::kFilesRecordName, std::string(kOldRecord) + "update.exe\r\n"}}))
      << "the record goes with the last file it named";
}

// The record of the installation's files: what was listed stays as it stands, each file
// installed is added once, as Windows compares names, with "\\" between its parts.
TEST(FilesRecord, KeepsWhatIsListedAndAddsEachInstalledFileOnce) {
  // 乗 (0x81 0x5C) and 乗's neighbour 0x81 0x7C: second bytes that look like separators.
  const struct {
    const char* what;
    std::string record;
    std::vector<vx::Text> installed;
    char separator;
    std::string expected;
  } cases[] = {
      {"no record yet", "", {"a.exe", "sk/mb.ht"}, '/', "a.exe\r\nsk\\mb.ht\r\n"},
      {"Windows paths as they are", "", {"sk\\mb.ht", "\x81\\.txt"}, '\\', "sk\\mb.ht\r\n\x81\\.txt\r\n"},
      {"listed ones kept in place", "z.txt\r\na.exe\r\n", {"a.exe", "b.exe"}, '/', "z.txt\r\na.exe\r\nb.exe\r\n"},
      {"letters without case", "sk\\MB.HT\r\n", {"sk/mb.ht", "SK/Mb.Ht"}, '/', "sk\\MB.HT\r\n"},
      {"a GBK second byte is no letter", "\x81\x41.txt\r\n", {"\x81\x61.txt"}, '/',
       "\x81\x41.txt\r\n\x81\x61.txt\r\n"},
      {"LF lines, a last line without end, empty lines", "a\n\nb\r\n\r\nc", {}, '/', "a\r\nb\r\nc\r\n"},
      {"a duplicate line listed twice", "a\r\nA\r\n", {"a"}, '/', "a\r\n"},
      {"lines that name nothing inside the folder go",
       "..\\out.txt\r\nC:\\out.txt\r\n\\out.txt\r\n*.txt\r\nNUL\r\nkept.txt\r\n", {}, '/', "kept.txt\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installation::with_installed_files(c.record, c.installed, c.separator), c.expected) << c.what;
  }
}

TEST_F(Install, TheRecordOfTheFilesGainsWhatTheUpdateInstalled) {
  const Files files = new_files();
  EXPECT_EQ(files.at(installation::kFilesRecordName), std::string(kOldRecord) + "new\\deeper\\added.txt\r\nzz.txt\r\n");
}

// The installation's own files cannot be an entry's destination, in any case of letters: an
// archive that names one is refused and changes nothing.
TEST_F(Install, AnEntryNamedLikeTheInstallationsOwnFilesIsRefused) {
  // An uninstall's journal planted by an update would make the next start hand the
  // installation to the uninstaller, to delete what it lists.
  for (const char* name : {"install.vxfiles", "INSTALL.VXFILES", "Update.VxJournal", "UPDATE.VXASIDE",
                           "Uninstall.VxJournal"}) {
    const Files before = old_files();
    std::vector<ziptest::Entry> entries = update();
    entries.push_back(ziptest::file(name, "app.exe\r\n..\\outside.txt\r\n"));
    EXPECT_EQ(extract(entries).result, kExtractFailed) << name;
    EXPECT_EQ(snapshot(target_), before) << name;
  }
}

}  // namespace
