#include "opcua/Crypto.h"

#include <gtest/gtest.h>

#include "tests/opcua/TestKeys.h"

namespace opcua::crypto {
namespace {

using opcua::testing::ClientIdentity;
using opcua::testing::ServerIdentity;

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

struct Keys {
  std::unique_ptr<PrivateKey> serverKey = PrivateKey::FromPem(ServerIdentity().privateKeyPem);
  std::unique_ptr<Certificate> serverCert = Certificate::FromDer(ServerIdentity().certificateDer);
  std::unique_ptr<PrivateKey> clientKey = PrivateKey::FromPem(ClientIdentity().privateKeyPem);
  std::unique_ptr<Certificate> clientCert = Certificate::FromDer(ClientIdentity().certificateDer);
};

TEST(CryptoTest, LoadsTheTestIdentitiesAndRefusesWhatIsNoKeyOrCertificate) {
  Keys k;
  ASSERT_TRUE(k.serverKey && k.serverCert && k.clientKey && k.clientCert);
  EXPECT_EQ(k.serverKey->Bits(), 2048u);
  EXPECT_EQ(k.serverCert->KeyBits(), 2048u);
  EXPECT_EQ(k.serverCert->Thumbprint().size(), 20u);
  EXPECT_NE(k.serverCert->Thumbprint(), k.clientCert->Thumbprint());

  const std::string& der = ServerIdentity().certificateDer;
  EXPECT_EQ(Certificate::FromDer(""), nullptr);
  EXPECT_EQ(Certificate::FromDer(std::string(16384, '\x30')), nullptr);
  EXPECT_EQ(Certificate::FromDer(der.substr(0, der.size() - 1)), nullptr);
  EXPECT_EQ(Certificate::FromDer(der + "x"), nullptr);  // trailing bytes
  EXPECT_EQ(PrivateKey::FromPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
            nullptr);
}

TEST(CryptoTest, PSha256MatchesTheKnownTlsVector) {
  // The P_SHA256 test vector circulated for the TLS 1.2 PRF (label + seed).
  std::string secret = FromHex("9bbe436ba940f017b17652849a71db35");
  std::string seed = "test label" + FromHex("a0ba9f936cda311827a6f796ffd5198c");
  std::string expected = FromHex(
      "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14"
      "baf9af0fa022f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e"
      "5a5110fff70187347b66");
  EXPECT_EQ(PSha256(secret, seed, 100), expected);
  EXPECT_EQ(PSha256(secret, seed, 7), expected.substr(0, 7));
}

TEST(CryptoTest, DeriveKeysSplitsTheStreamByThePolicysSizes) {
  const SecurityPolicy* aes128 = FindSecurityPolicy(kSecurityPolicyAes128Sha256RsaOaep);
  ASSERT_NE(aes128, nullptr);
  SymmetricKeys keys = DeriveKeys(*aes128, "secret-nonce", "seed-nonce");
  std::string stream = PSha256("secret-nonce", "seed-nonce", 32 + 16 + 16);
  EXPECT_EQ(keys.signingKey, stream.substr(0, 32));
  EXPECT_EQ(keys.encryptingKey, stream.substr(32, 16));
  EXPECT_EQ(keys.iv, stream.substr(48, 16));
}

TEST(CryptoTest, SignaturesVerifyAndAFlippedBitOrOtherKeyIsRejected) {
  Keys k;
  std::string data(1000, 'd');
  for (AsymmetricSignature alg :
       {AsymmetricSignature::RsaPkcs15Sha256, AsymmetricSignature::RsaPssSha256}) {
    std::optional<std::string> sig = Sign(*k.serverKey, alg, data);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->size(), 256u);
    EXPECT_TRUE(Verify(*k.serverCert, alg, data, *sig));
    EXPECT_FALSE(Verify(*k.clientCert, alg, data, *sig));
    std::string flipped = *sig;
    flipped[100] ^= 0x01;
    EXPECT_FALSE(Verify(*k.serverCert, alg, data, flipped));
    std::string changed = data;
    changed[0] ^= 0x01;
    EXPECT_FALSE(Verify(*k.serverCert, alg, changed, *sig));
    EXPECT_FALSE(Verify(*k.serverCert, alg, data, sig->substr(1)));
  }
  // The two paddings are not interchangeable.
  std::optional<std::string> pkcs = Sign(*k.serverKey, AsymmetricSignature::RsaPkcs15Sha256, data);
  EXPECT_FALSE(Verify(*k.serverCert, AsymmetricSignature::RsaPssSha256, data, *pkcs));
}

// A signature whose first byte is zero is, as a number, the same without it;
// the short form must still be refused (a fault that showed once in 256 runs).
TEST(CryptoTest, ASignatureWithItsLeadingZeroByteCutIsRejected) {
  Keys k;
  for (AsymmetricSignature alg :
       {AsymmetricSignature::RsaPkcs15Sha256, AsymmetricSignature::RsaPssSha256}) {
    std::optional<std::string> sig;
    std::string data;
    for (int attempt = 0; attempt < 4096 && !(sig && (*sig)[0] == 0); ++attempt) {
      data = "data " + std::to_string(attempt);
      sig = Sign(*k.serverKey, alg, data);
      ASSERT_TRUE(sig);
    }
    ASSERT_EQ((*sig)[0], 0) << "no signature with a leading zero byte in 4096 tries";
    EXPECT_TRUE(Verify(*k.serverCert, alg, data, *sig));
    EXPECT_FALSE(Verify(*k.serverCert, alg, data, sig->substr(1)));
  }
}

TEST(CryptoTest, OaepRoundTripsInBlocksAndFailsWithTheWrongKeyOrAPartialBlock) {
  Keys k;
  for (AsymmetricEncryption alg :
       {AsymmetricEncryption::RsaOaepSha1, AsymmetricEncryption::RsaOaepSha256}) {
    size_t plainBlock = PlainBlockSize(2048, alg);
    EXPECT_EQ(plainBlock, alg == AsymmetricEncryption::RsaOaepSha1 ? 214u : 190u);
    std::string plain;
    for (size_t i = 0; i < 2 * plainBlock + 5; ++i) plain.push_back(static_cast<char>(i * 7));
    std::optional<std::string> cipher = Encrypt(*k.serverCert, alg, plain);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), 3 * CipherBlockSize(2048));
    EXPECT_EQ(Decrypt(*k.serverKey, alg, *cipher), plain);
    EXPECT_FALSE(Decrypt(*k.clientKey, alg, *cipher));
    EXPECT_FALSE(Decrypt(*k.serverKey, alg, cipher->substr(0, cipher->size() - 1)));
    std::string flipped = *cipher;
    flipped[300] ^= 0x40;
    EXPECT_FALSE(Decrypt(*k.serverKey, alg, flipped));
  }
}

TEST(CryptoTest, AesCbcRoundTripsWholeBlocksOnly) {
  std::string iv(16, 'i');
  std::string data(64, 'p');
  for (size_t keyLen : {16u, 32u}) {
    std::string key(keyLen, 'k');
    std::optional<std::string> cipher = AesCbcEncrypt(key, iv, data);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), data.size());
    EXPECT_NE(*cipher, data);
    EXPECT_EQ(AesCbcDecrypt(key, iv, *cipher), data);
  }
  EXPECT_FALSE(AesCbcEncrypt(std::string(16, 'k'), iv, std::string(15, 'p')));
  EXPECT_FALSE(AesCbcDecrypt(std::string(24, 'k'), iv, data));
  EXPECT_FALSE(AesCbcDecrypt(std::string(16, 'k'), std::string(8, 'i'), data));
}

TEST(CryptoTest, HmacAndConstantTimeEqual) {
  // RFC 4231 test case 2.
  EXPECT_EQ(HmacSha256("Jefe", "what do ya want for nothing?"),
            FromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
  EXPECT_EQ(RandomBytes(32).size(), 32u);
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
}

}  // namespace
}  // namespace opcua::crypto
