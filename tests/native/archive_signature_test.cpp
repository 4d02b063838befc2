// The signature of update archives: archives signed by the release tool (tools/update_signing.py)
// and checked with OpenSSL, as update.exe checks them with the platform's cryptography.
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "tests/native/extract_test_support.h"
#include "updater/archive_signature.h"

namespace {

using extracttest::read_file;
using extracttest::write_file;
using updater::PublicKey;
using updater::Signature;
using updater::Version;

// Collects everything the shell command writes to standard output. If popen fails the pipe is
// null, the loop never runs and the result is empty; pclose runs as the unique_ptr's deleter.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

// UPDATE_SIGNING_TOOL must expand to a string literal, which is pasted between the two literals
// around it.
std::string tool(const std::string& arguments) { return run("python3 " UPDATE_SIGNING_TOOL " " + arguments); }

PublicKey public_key_of(const std::string& key_file) {
  const std::string hex = tool("public-key " + key_file);
  PublicKey key{};
  // The tool prints 64 key bytes as 128 hex digits plus a newline, 129 characters in all. The loop
  // below still stops early on shorter output, so substr never reads past the text.
  EXPECT_EQ(hex.size(), 129u) << hex;
  for (std::size_t i = 0; i < key.size() && 2 * i + 1 < hex.size(); ++i)
    key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

// The check with OpenSSL's ECDSA: the same verdict the platform gives update.exe.
class OpenSslCheck : public updater::SignatureCheck {
 public:
  explicit OpenSslCheck(const PublicKey& key) {
    // An uncompressed P-256 point is the byte 0x04 followed by the 64 key bytes, 65 bytes in all.
    unsigned char point[65] = {0x04};
    std::copy(key.begin(), key.end(), point + 1);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, "group", "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, "pub", point, sizeof point);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY_fromdata_init(context);
    // If any step fails, key_ stays null, and verify then finds no context and returns false for
    // every signature.
    EVP_PKEY_fromdata(context, &key_, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
  }
  ~OpenSslCheck() override { EVP_PKEY_free(key_); }

  bool verify(const vx::Sha256::Digest& digest, const Signature& signature) const override {
    ECDSA_SIG* pair = ECDSA_SIG_new();
    // The 64-byte signature is r and then s, 32 big-endian bytes each. ECDSA_SIG_set0 takes
    // ownership of both numbers, so freeing pair frees them too.
    ECDSA_SIG_set0(pair, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // EVP_PKEY_verify expects a DER-encoded signature, so the raw r and s pair is encoded here.
    // i2d allocates der, which OPENSSL_free releases below.
    const int der_size = i2d_ECDSA_SIG(pair, &der);
    ECDSA_SIG_free(pair);
    EVP_PKEY_CTX* context = key_ ? EVP_PKEY_CTX_new(key_, nullptr) : nullptr;
    // The chain stops at the first failure. EVP_PKEY_verify returns 1 only for a good signature, 0
    // for a bad one and a negative value on error, so comparing with 1 counts errors as refusal.
    const bool good = context && der_size > 0 && EVP_PKEY_verify_init(context) == 1 &&
                      EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1 &&
                      EVP_PKEY_verify(context, der, static_cast<std::size_t>(der_size), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(context);
    OPENSSL_free(der);
    return good;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The archive read as the download reads it: in pieces of every size, from one byte to more
// than the signature comment, split anywhere.
updater::ArchiveDigest read_in_pieces(const std::string& archive, unsigned seed = 1) {
  // A fixed seed makes each split repeatable, so a failure can be traced to its seed.
  std::mt19937 random(seed);
  const std::size_t sizes[] = {1, 2, 127, 128, 129, 200, 512, 4096};
  updater::ArchiveDigest digest;
  for (std::size_t at = 0; at < archive.size();) {
    // The last piece is cut down to the bytes left, so every byte is added exactly once.
    const std::size_t size = std::min(sizes[random() % std::size(sizes)], archive.size() - at);
    digest.add(reinterpret_cast<const unsigned char*>(archive.data() + at), size);
    at += size;
  }
  return digest;
}

std::optional<Version> version_of(const std::string& archive, const updater::SignatureCheck& check, unsigned seed = 1) {
  updater::ArchiveDigest digest = read_in_pieces(archive, seed);
  return updater::signed_archive_version(digest, check);
}

bool accepted(const std::string& archive, const updater::SignatureCheck& check) {
  return version_of(archive, check).has_value();
}

bool newer(const std::string& archive, const updater::SignatureCheck& check,
           const installation::InstalledRelease& installed) {
  // Always splits with seed 1; only version_of takes other seeds.
  updater::ArchiveDigest digest = read_in_pieces(archive);
  return updater::acceptable_signed_version(digest, check, installed).has_value();
}

class ArchiveSignature : public extracttest::ScratchTest {
 protected:
  static void SetUpTestSuite() {
    // mktemp prints the folder with a newline, which tr removes. The suite's state lives on the
    // heap in static pointers because it has to outlive each test's fixture object.
    folder_ = new std::string(run("mktemp -d | tr -d '\\n'"));
    // Two real keys: the publisher's, which the check trusts, and a stranger's, whose signatures
    // are valid but made with another key.
    tool("new-key " + *folder_ + "/publisher.pem");
    tool("new-key " + *folder_ + "/stranger.pem");
    publisher_ = new OpenSslCheck(public_key_of(*folder_ + "/publisher.pem"));
    stranger_ = new OpenSslCheck(public_key_of(*folder_ + "/stranger.pem"));
  }
  static void TearDownTestSuite() {
    std::system(("rm -rf " + *folder_).c_str());
    delete publisher_;
    delete stranger_;
    delete folder_;
  }

  // The three-entry archive, signed by `key` ("publisher" or "stranger") as release
  // `version`, or not at all.
  std::string archive(const char* key, const std::string& version = "5.7") {
    // Every call rewrites the same archive_ file, so an archive the test needs later must be kept
    // from the returned bytes.
    write_file(archive_, ziptest::build({ziptest::directory("sk/"), ziptest::file("sk/mb.ht", "<html>start</html>"),
                                         ziptest::file("powoff.exe", ziptest::sample_text(3000, 7))}));
    // A null key leaves the freshly built archive unsigned.
    if (key) tool("sign " + archive_ + " " + *folder_ + "/" + key + ".pem " + version);
    return read_file(archive_);
  }

  static std::string* folder_;
  static OpenSslCheck* publisher_;
  static OpenSslCheck* stranger_;
};
std::string* ArchiveSignature::folder_;
OpenSslCheck* ArchiveSignature::publisher_;
OpenSslCheck* ArchiveSignature::stranger_;

TEST_F(ArchiveSignature, ASignedArchiveIsTakenAndStillExtracts) {
  const std::string signed_archive = archive("publisher");
  // Twenty seeds give twenty different splits, and each must yield 5.7.0.0.
  for (unsigned seed = 1; seed <= 20; ++seed)
    EXPECT_EQ(version_of(signed_archive, *publisher_, seed), (Version{5, 7, 0, 0})) << "pieces " << seed;
  updater::ArchiveDigest whole;
  whole.add(reinterpret_cast<const unsigned char*>(signed_archive.data()), signed_archive.size());
  EXPECT_EQ(updater::signed_archive_version(whole, *publisher_), (Version{5, 7, 0, 0})) << "in one piece";
  // The digest counts every byte added to it, including the signature comment.
  EXPECT_EQ(whole.size(), signed_archive.size());
  // The signature comment must not keep the archive from extracting.
  EXPECT_EQ(extract_bytes(signed_archive).result, updater::kExtractDone);
  EXPECT_EQ(read_file(target_ + "/sk/mb.ht"), "<html>start</html>");
  // The tool's verify command prints the signed version and a newline.
  EXPECT_EQ(tool("verify " + archive_ + " " + *folder_ + "/publisher.pem"), "5.7\n") << "the release tool's own check";
}

TEST_F(ArchiveSignature, OneChangedByteAnywhereIsRefused) {
  const std::string signed_archive = archive("publisher");
  // Every byte, including the comment and the signature digits, is changed in two ways: its lowest
  // bit flipped (0x01) and all its bits flipped (0xFF).
  for (std::size_t i = 0; i < signed_archive.size(); ++i) {
    for (const unsigned char change : {0x01, 0xFF}) {
      std::string changed = signed_archive;
      changed[i] = static_cast<char>(changed[i] ^ change);
      EXPECT_FALSE(accepted(changed, *publisher_)) << "byte " << i << " of " << signed_archive.size() << " ^ " << int(change);
    }
  }
}

TEST_F(ArchiveSignature, AnythingButTheSignatureCommentOfThePublisherIsRefused) {
  const std::string unsigned_archive = archive(nullptr);
  const std::string signed_archive = archive("publisher");
  const std::string foreign = archive("stranger");
  // 151 = a 19-byte tag, 4 bytes of "5.7:" and 128 hex digits, so comment is where the comment
  // starts.
  const std::size_t comment = signed_archive.size() - 151;  // the tag, "5.7:" and 128 digits
  std::string upper = signed_archive;
  // Starting at comment + 23 skips the 19-byte tag and "5.7:", so only the 128 hex digits are
  // upper-cased.
  for (std::size_t i = comment + 23; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  std::string longer = signed_archive + " ";
  // The ZIP end record ends with a two-byte little-endian comment length just before the comment;
  // its low byte goes from 151 to 152 to cover the extra space.
  longer[comment - 2] = static_cast<char>(152);  // the comment length counts the extra byte
  // The same signature in the first format, which named no version.
  std::string first_format = signed_archive.substr(0, comment) + "vexora-signature-1:" + signed_archive.substr(signed_archive.size() - 128);
  first_format[comment - 2] = static_cast<char>(147);
  std::string moved = signed_archive;
  // The end record is 22 bytes before the comment, so the ZIP end-record signature is inserted
  // just in front of the real record.
  moved.insert(comment - 22, "PK\x05\x06", 4);  // an older end record before the signed one
  const struct {
    const char* name;
    std::string archive;
    const updater::SignatureCheck* check;
  } cases[] = {
      {"no signature", unsigned_archive, publisher_},
      {"another key's signature", foreign, publisher_},
      {"the publisher's archive checked with another key", signed_archive, stranger_},
      {"a byte appended", signed_archive + "x", publisher_},
      {"a second signed archive appended", signed_archive + signed_archive, publisher_},
      {"the last byte cut", signed_archive.substr(0, signed_archive.size() - 1), publisher_},
      {"the digits in upper case", upper, publisher_},
      {"a longer comment", longer, publisher_},
      {"the first signature format, without a version", first_format, publisher_},
      {"bytes inserted before the end record", moved, publisher_},
      {"only the comment", signed_archive.substr(comment - 22), publisher_},
      {"an empty file", "", publisher_},
  };
  for (const auto& c : cases) EXPECT_FALSE(accepted(c.archive, *c.check)) << c.name;
  // The untouched archive must still be accepted, which shows that each refusal above came from
  // its change and not from a broken check.
  EXPECT_TRUE(accepted(signed_archive, *publisher_));
}

TEST(ArchiveVersion, ReadsOneToFourNumbersUpTo65535) {
  const struct {
    const char* text;
    std::optional<Version> version;
  } cases[] = {
      {"5.6", Version{5, 6, 0, 0}},
      {"5", Version{5, 0, 0, 0}},
      {"1.2.3.4", Version{1, 2, 3, 4}},
      {"65535.0.0.65535", Version{65535, 0, 0, 65535}},
      {"05.06", Version{5, 6, 0, 0}},
      {"", std::nullopt},
      {"5.", std::nullopt},
      {".5", std::nullopt},
      {"5..6", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"65536", std::nullopt},
      {"999999", std::nullopt},
      {"5.6a", std::nullopt},
      {"-5", std::nullopt},
      {"5 ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::parse_version(c.text), c.version) << '"' << c.text << '"';
}

// Only a release newer than the installed viewer is taken: compared number by number, not
// as text, and whatever version the publisher signed is the one compared.
TEST_F(ArchiveSignature, OnlyAReleaseNewerThanTheInstalledOneIsTaken) {
  // The first version is the recorded release and the second is the viewer program's own version.
  const installation::InstalledRelease installed{Version{5, 6, 0, 0}, Version{5, 6, 0, 0}};
  const struct {
    const char* version;
    bool taken;
  } cases[] = {
      {"5.7", true}, {"5.6.0.1", true}, {"5.10", true}, {"6", true},
      {"5.6", false}, {"5.6.0.0", false}, {"5.5.9", false}, {"4.99", false}, {"0", false},
  };
  for (const auto& c : cases) {
    const std::string signed_archive = archive("publisher", c.version);
    EXPECT_EQ(newer(signed_archive, *publisher_, installed), c.taken) << c.version;
  }
  const std::string older = archive("publisher", "5.5");
  // {} leaves both the recorded release and the viewer's version empty.
  EXPECT_TRUE(newer(older, *publisher_, {}))
      << "with nothing recorded and no viewer to compare with, any release of the publisher repairs the folder";
  const std::string foreign = archive("stranger", "9.9");
  // A high version is refused when the stranger signed it.
  EXPECT_FALSE(newer(foreign, *publisher_, {}));
}

// The installed release is the one the installation recorded, whatever state its viewer
// program is in: missing, emptied, without a version, held by another program, with a
// version text that reads as none ("5.6 (build 1)"), or an older one put in its place.
// The same release repairs an installation that is not whole; an older one never comes in.
TEST(InstalledRelease, TheRecordedReleaseDecidesWhatMayBeInstalled) {
  const Version v55{5, 5, 0, 0}, v56{5, 6, 0, 0}, v57{5, 7, 0, 0};
  const struct {
    const char* state;
    installation::InstalledRelease installed;
    bool older, same, newer;
  } cases[] = {
      {"whole", {v56, v56}, false, false, true},
      {"the viewer missing, empty, versionless, held or unreadable", {v56, std::nullopt}, false, true, true},
      {"an older viewer put in its place", {v56, v55}, false, true, true},
      {"nothing recorded (made before the version file): the viewer's version", {std::nullopt, v56}, false, false, true},
      {"nothing recorded and no viewer: a repair", {std::nullopt, std::nullopt}, true, true, true},
  };
  for (const auto& c : cases) {
    // Each row gives the verdicts for 5.5, 5.6 and 5.7 against one installed state.
    EXPECT_EQ(installation::accepts_release(v55, c.installed), c.older) << c.state << ": 5.5";
    EXPECT_EQ(installation::accepts_release(v56, c.installed), c.same) << c.state << ": 5.6";
    EXPECT_EQ(installation::accepts_release(v57, c.installed), c.newer) << c.state << ": 5.7";
  }
}

// The version file holds the version as parse_version reads it, and a line end; anything
// else names no version.
TEST(InstalledRelease, TheVersionFileReadsBackWhatWasWritten) {
  for (const Version& version : {Version{5, 6, 0, 0}, Version{5, 6, 0, 1}, Version{6, 0, 0, 0}, Version{65535, 1, 2, 3}}) {
    const std::string text = installation::version_text(version);
    // The written text followed by "\r\n" must read back as the same version.
    EXPECT_EQ(installation::recorded_version(text + "\r\n"), version) << text;
  }
  EXPECT_EQ(installation::version_text(Version{5, 6, 0, 0}), "5.6");
  // Refused in turn: nothing, no line end, a bare LF, an extra line end, text after the version,
  // and a line end alone.
  for (const char* bytes : {"", "5.6", "5.6\n", "5.6\r\n\r\n", "5.6 (build 1)\r\n", "\r\n"}) {
    EXPECT_EQ(installation::recorded_version(bytes), std::nullopt) << '"' << bytes << '"';
  }
}

// The version is signed: naming another one in the comment breaks the signature.
TEST_F(ArchiveSignature, AnotherVersionWrittenIntoTheCommentIsRefused) {
  const std::string signed_archive = archive("publisher", "5.5");
  std::string raised = signed_archive;
  // "5.5:" takes the 4 bytes just before the 128 digits; turning its first byte into '9' gives
  // "9.5:" under the old signature.
  const std::size_t version = raised.size() - 128 - 4;
  ASSERT_EQ(raised.substr(version, 4), "5.5:");
  raised[version] = '9';
  EXPECT_FALSE(accepted(raised, *publisher_));
  // The unchanged archive still reads as 5.5, so the refusal comes from the edit.
  EXPECT_EQ(version_of(signed_archive, *publisher_), (Version{5, 5, 0, 0}));
}

// The archive as it lies on disk: held open only when the publisher signed it as a newer
// release than the installed one.
TEST_F(ArchiveSignature, AnArchiveOnDiskIsHeldOnlyWhenThePublisherSignedANewerRelease) {
  installation::FileSystem& fs = installation::platform_file_system();
  const installation::InstalledRelease installed{Version{5, 6, 0, 0}, Version{5, 6, 0, 0}};
  Version held{};
  archive("publisher", "5.7");
  // A non-null result holds the file open and sets held to the signed version.
  EXPECT_NE(updater::hold_acceptable_signed_archive(fs, archive_, *publisher_, installed, held), nullptr) << "signed, newer";
  EXPECT_EQ(held, (Version{5, 7, 0, 0}));
  EXPECT_EQ(updater::hold_acceptable_signed_archive(fs, archive_, *stranger_, installed, held), nullptr) << "checked with another key";
  // Rewriting archive_ replaces the file with 5.6, which equals the installed release and so is
  // not newer.
  archive("publisher", "5.6");
  EXPECT_EQ(updater::hold_acceptable_signed_archive(fs, archive_, *publisher_, installed, held), nullptr) << "the installed release";
  archive("stranger");
  EXPECT_EQ(updater::hold_acceptable_signed_archive(fs, archive_, *publisher_, installed, held), nullptr) << "another key's signature";
  archive(nullptr);
  EXPECT_EQ(updater::hold_acceptable_signed_archive(fs, archive_, *publisher_, installed, held), nullptr) << "unsigned";
  EXPECT_EQ(updater::hold_acceptable_signed_archive(fs, archive_ + ".missing", *publisher_, installed, held), nullptr) << "no file";
}

TEST_F(ArchiveSignature, ANewKeyIsReadableByItsOwnerAlone) {
  struct stat info{};
  ASSERT_EQ(::stat((*folder_ + "/publisher.pem").c_str(), &info), 0);
  // 0600 grants read and write to the owner and nothing to the group or to others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The tool signs a release only when the viewer it carries names that very release (the
// ProductVersion text of its version resource): a mis-signed release would make every older
// one look new again. A program here is the part of one the tool reads.
TEST_F(ArchiveSignature, TheReleaseToolRefusesAnArchiveWhoseViewerIsAnotherRelease) {
  const auto utf16 = [](const std::string& ascii) {
    std::string wide;
    // Each ASCII character becomes two bytes, itself and a zero byte, as UTF-16 little-endian.
    for (const char c : ascii) wide += std::string{c, '\0'};
    return wide;
  };
  const auto viewer_naming = [&](const std::optional<std::string>& version) {
    // The program starts as 64 bytes: "MZ" and 62 zero bytes.
    std::string program = "MZ" + std::string(62, '\0');
    if (!version) return program + "no version resource";
    program += utf16("ProductVersion") + std::string(2, '\0');
    while (program.size() % 4 != 0) program += '\0';
    return program + utf16(*version) + std::string(2, '\0');
  };
  const struct {
    std::optional<std::string> viewer;
    const char* signed_as;
    bool signed_then;
  } cases[] = {
      {"5.5", "5.7", false}, {"5.7", "5.7", true}, {"5.7", "5.7.0.0", true},
      {"5.7 (build 1)", "5.7", false}, {std::nullopt, "5.7", false},
  };
  for (const auto& c : cases) {
    write_file(archive_, ziptest::build({ziptest::file("vexora.exe", viewer_naming(c.viewer))}));
    const std::string before = read_file(archive_);
    // The tool's error output is thrown away; whether it signed is judged only by whether the file
    // changed.
    tool("sign " + archive_ + " " + *folder_ + "/publisher.pem " + c.signed_as + " 2>/dev/null");
    EXPECT_EQ(read_file(archive_) != before, c.signed_then) << c.viewer.value_or("none") << " as " << c.signed_as;
  }
}

TEST_F(ArchiveSignature, TheReleaseToolSignsOnlyAnArchiveWithoutAComment) {
  archive("publisher");
  const std::string once = read_file(archive_);
  // Signing an already signed archive again, even as 5.8, must leave every byte as it was.
  tool("sign " + archive_ + " " + *folder_ + "/publisher.pem 5.8 2>/dev/null");
  EXPECT_EQ(read_file(archive_), once) << "a signed archive is not signed over again";
  write_file(archive_, "not an archive");
  tool("sign " + archive_ + " " + *folder_ + "/publisher.pem 5.7 2>/dev/null");
  EXPECT_EQ(read_file(archive_), "not an archive");
  const std::string unsigned_archive = archive(nullptr);
  // "''" hands the tool an empty version argument through the shell.
  for (const char* version : {"5.x", "65536", "1.2.3.4.5", "''"}) {
    tool("sign " + archive_ + " " + *folder_ + "/publisher.pem " + version + " 2>/dev/null");
    EXPECT_EQ(read_file(archive_), unsigned_archive) << "no release is signed as " << version;
  }
}

}  // namespace
