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
#include <optional>
#include <string>

#include "tests/native/extract_test_support.h"
#include "updater/archive_signature.h"

namespace {

using extracttest::read_file;
using extracttest::write_file;
using updater::is_signed_archive;
using updater::PublicKey;
using updater::Signature;

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

std::string tool(const std::string& arguments) { return run("python3 " UPDATE_SIGNING_TOOL " " + arguments); }

PublicKey public_key_of(const std::string& key_file) {
  const std::string hex = tool("public-key " + key_file);
  PublicKey key{};
  EXPECT_EQ(hex.size(), 129u) << hex;
  for (std::size_t i = 0; i < key.size() && 2 * i + 1 < hex.size(); ++i)
    key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

// The check with OpenSSL's ECDSA: the same verdict the platform gives update.exe.
class OpenSslCheck : public updater::SignatureCheck {
 public:
  explicit OpenSslCheck(const PublicKey& key) {
    unsigned char point[65] = {0x04};
    std::copy(key.begin(), key.end(), point + 1);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, "group", "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, "pub", point, sizeof point);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key_, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
  }
  ~OpenSslCheck() override { EVP_PKEY_free(key_); }

  bool verify(const unsigned char* data, std::size_t size, const Signature& signature) const override {
    ECDSA_SIG* pair = ECDSA_SIG_new();
    ECDSA_SIG_set0(pair, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int der_size = i2d_ECDSA_SIG(pair, &der);
    ECDSA_SIG_free(pair);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool good = key_ && der_size > 0 && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
                      EVP_DigestVerify(context, der, static_cast<std::size_t>(der_size), data, size) == 1;
    EVP_MD_CTX_free(context);
    OPENSSL_free(der);
    return good;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

bool accepted(const std::string& archive, const updater::SignatureCheck& check) {
  return is_signed_archive(reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), check);
}

class ArchiveSignature : public extracttest::ScratchTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::string(run("mktemp -d | tr -d '\\n'"));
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

  // The three-entry archive, signed by `key` ("publisher" or "stranger") or not at all.
  std::string archive(const char* key) {
    write_file(archive_, ziptest::build({ziptest::directory("sk/"), ziptest::file("sk/mb.ht", "<html>start</html>"),
                                         ziptest::file("vexora.exe", ziptest::sample_text(3000, 7))}));
    if (key) tool("sign " + archive_ + " " + *folder_ + "/" + key + ".pem");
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
  EXPECT_TRUE(accepted(signed_archive, *publisher_));
  EXPECT_EQ(extract_bytes(signed_archive).result, updater::kExtractDone);
  EXPECT_EQ(read_file(target_ + "/sk/mb.ht"), "<html>start</html>");
  EXPECT_EQ(tool("verify " + archive_ + " " + *folder_ + "/publisher.pem"), "") << "the release tool's own check";
}

TEST_F(ArchiveSignature, OneChangedByteAnywhereIsRefused) {
  const std::string signed_archive = archive("publisher");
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
  const std::size_t comment = signed_archive.size() - 147;  // the tag and 128 digits
  std::string upper = signed_archive;
  for (std::size_t i = comment + 19; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  std::string longer = signed_archive + " ";
  longer[comment - 2] = static_cast<char>(148);  // the comment length counts the extra byte
  std::string moved = signed_archive;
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
      {"bytes inserted before the end record", moved, publisher_},
      {"only the comment", signed_archive.substr(comment - 22), publisher_},
      {"an empty file", "", publisher_},
  };
  for (const auto& c : cases) EXPECT_FALSE(accepted(c.archive, *c.check)) << c.name;
  EXPECT_TRUE(accepted(signed_archive, *publisher_));
}

// The archive as it lies on disk: held open only when it carries the publisher's signature.
TEST_F(ArchiveSignature, AnArchiveOnDiskIsHeldOnlyWhenThePublisherSignedIt) {
  updater::FileSystem& fs = updater::platform_file_system();
  archive("publisher");
  EXPECT_NE(updater::hold_signed_archive(fs, archive_, *publisher_), nullptr) << "signed";
  EXPECT_EQ(updater::hold_signed_archive(fs, archive_, *stranger_), nullptr) << "checked with another key";
  archive("stranger");
  EXPECT_EQ(updater::hold_signed_archive(fs, archive_, *publisher_), nullptr) << "another key's signature";
  archive(nullptr);
  EXPECT_EQ(updater::hold_signed_archive(fs, archive_, *publisher_), nullptr) << "unsigned";
  EXPECT_EQ(updater::hold_signed_archive(fs, archive_ + ".missing", *publisher_), nullptr) << "no file";
}

TEST_F(ArchiveSignature, ANewKeyIsReadableByItsOwnerAlone) {
  struct stat info{};
  ASSERT_EQ(::stat((*folder_ + "/publisher.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ArchiveSignature, TheReleaseToolSignsOnlyAnArchiveWithoutAComment) {
  archive("publisher");
  const std::string once = read_file(archive_);
  tool("sign " + archive_ + " " + *folder_ + "/publisher.pem 2>/dev/null");
  EXPECT_EQ(read_file(archive_), once) << "a signed archive is not signed over again";
  write_file(archive_, "not an archive");
  tool("sign " + archive_ + " " + *folder_ + "/publisher.pem 2>/dev/null");
  EXPECT_EQ(read_file(archive_), "not an archive");
}

}  // namespace
