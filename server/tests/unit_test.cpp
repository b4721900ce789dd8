// Tables of cases for the pieces where one is clearer than HTTP: SRP, token
// checks, settings validation, content detection, size formatting, the
// connection pool.
#include <gtest/gtest.h>

#include <filesystem>

#include "auth/jwt.h"
#include "auth/remote_key_set.h"
#include "auth/srp.h"
#include "auth/token_verifier.h"
#include "core/atomic_file.h"
#include "core/failure.h"
#include "core/http_error.h"
#include "documents/content_check.h"
#include "settings/settings_store.h"
#include "settings/storage_size.h"
#include "store/connection_pool.h"

using namespace keelory::server;
using json = nlohmann::json;

namespace {

// Each expected text is the number's minimal big-endian bytes, with one zero byte put in front
// when the top bit is set. So "7f" stays one byte and "80" becomes "0080", while the odd-length
// "abc" is first filled out to the whole bytes "0abc".
TEST(Srp, PaddingFollowsTheClients) {
  struct Case {
    const char* hex;
    const char* padded;
  };
  const Case cases[] = {{"0", "00"},    {"1", "01"},     {"7f", "7f"},
                        {"80", "0080"}, {"abc", "0abc"}, {"8abc", "008abc"}};
  for (const auto& c : cases) {
    EXPECT_EQ(hex_encode(srp::padded(BigNum::from_hex(c.hex))), c.padded) << c.hex;
  }
}

TEST(Srp, MultiplierIsHashOfPrimeAndGenerator) {
  // k = H(pad(N) | pad(g)) over the RFC 5054 3072-bit group.
  EXPECT_EQ(srp::prime().to_bytes().size(), 384u);
  // The expected multiplier is a fixed value, so any change to how the prime, the generator or
  // their padding enter the hash shows up here.
  EXPECT_EQ(srp::multiplier().to_hex(),
            "538282c4354742d7cbbde2359fcf67f9f5b3a6b08791e5011b43b8a5b66d9ee6");
}

TEST(Srp, ClientAndServerDeriveTheSameKeyOnlyWithThePassword) {
  const BigNum salt = BigNum::from_hex("4f2a");
  // Both sides derive the private value from the same inputs: the two names, the password and the
  // salt. Only the password differs between the matching and the mismatching client below.
  const BigNum v = srp::verifier(srp::private_value("keelory", "a@b.c", "right one", salt));
  // The test plays the client by hand, picking a secret a and computing A = g^a mod N itself.
  const BigNum a = BigNum::random_bits(256);
  const BigNum A = BigNum::mod_exp(srp::generator(), a, srp::prime());
  const auto ephemeral = srp::server_ephemeral(v);
  const Bytes server_key = srp::server_session_key(A, ephemeral, v);
  // The derived session key is expected to be 16 bytes long.
  EXPECT_EQ(server_key.size(), 16u);
  EXPECT_EQ(srp::client_session_key(a, ephemeral.B,
                                    srp::private_value("keelory", "a@b.c", "right one", salt)),
            server_key);
  // A wrong password must give a different key, even though A and B are the same as in the
  // matching run.
  EXPECT_NE(srp::client_session_key(a, ephemeral.B,
                                    srp::private_value("keelory", "a@b.c", "wrong one", salt)),
            server_key);
  // A = 0 and A = N would let a client force S = 0.
  EXPECT_THROW(srp::server_session_key(BigNum::from_word(0), ephemeral, v), std::invalid_argument);
  EXPECT_THROW(srp::server_session_key(srp::prime(), ephemeral, v), std::invalid_argument);
}

TEST(TokenVerifier, ChecksSignatureThenClaims) {
  const RsaKey key = RsaKey::generate();
  const RsaKey other = RsaKey::generate();
  const std::string kid = key.key_id();
  TokenVerifier verifier;
  // The verifier trusts one issuer: its issuer URL, the expected audience or client id "app", a
  // key lookup that knows only this key's id, and no session check (nullptr).
  verifier.trust({"https://issuer.example/pool", "app",
                  [&](const std::string& wanted) -> std::optional<RsaKey> {
                    if (wanted == kid) return key;
                    return std::nullopt;
                  },
                  nullptr});
  // A fixed clock is passed to verify, so expiry and not-before are judged against this value
  // rather than the real time.
  const std::int64_t now = 1'700'000'000;
  const json id_claims = {{"iss", "https://issuer.example/pool"},
                          {"sub", "user-1"},
                          {"token_use", "id"},
                          {"aud", "app"},
                          {"exp", now + 60},
                          {"iat", now}};
  const json access_claims = {{"iss", "https://issuer.example/pool"},
                              {"sub", "user-1"},
                              {"token_use", "access"},
                              {"client_id", "app"},
                              {"exp", now + 60}};
  // with returns a copy of the claims with one claim set, or removed when the value is JSON null;
  // nesting two calls changes two claims.
  const auto with = [](json claims, const char* name, json value) {
    if (value.is_null()) {
      claims.erase(name);
    } else {
      claims[name] = value;
    }
    return claims;
  };
  struct Case {
    const char* name;
    std::string token;
    bool accepted;
  };
  // sign_jwt takes an RsaKey, so the HS256 tokens are assembled by hand from a header, the id
  // claims and a made-up third segment.
  const std::string hs256_header = base64url_encode(to_bytes(R"({"alg":"HS256","typ":"JWT"})"));
  const std::string payload = base64url_encode(to_bytes(id_claims.dump()));
  // A token whose exp equals now is already expired, so exp must lie strictly after the clock. An
  // nbf ten seconds ahead refuses while ten seconds behind accepts. An access token is matched on
  // client_id, so aud alone does not make it valid.
  const std::vector<Case> cases = {
      {"id token", sign_jwt(id_claims, key), true},
      {"access token", sign_jwt(access_claims, key), true},
      {"other key", sign_jwt(id_claims, other), false},
      {"expired", sign_jwt(with(id_claims, "exp", now), key), false},
      {"no expiry", sign_jwt(with(id_claims, "exp", nullptr), key), false},
      {"future nbf", sign_jwt(with(id_claims, "nbf", now + 10), key), false},
      {"past nbf", sign_jwt(with(id_claims, "nbf", now - 10), key), true},
      {"other issuer", sign_jwt(with(id_claims, "iss", "https://x.example"), key), false},
      {"other audience", sign_jwt(with(id_claims, "aud", "other"), key), false},
      {"access with aud only",
       sign_jwt(with(with(access_claims, "client_id", nullptr), "aud", "app"), key), false},
      {"refresh use", sign_jwt(with(id_claims, "token_use", "refresh"), key), false},
      {"no sub", sign_jwt(with(id_claims, "sub", nullptr), key), false},
      {"HS256", hs256_header + "." + payload + ".c2ln", false},
      {"two parts", hs256_header + "." + payload, false},
      {"garbage", "not-a-token", false},
  };
  for (const auto& c : cases) {
    // TokenUse::any lets both id and access tokens through, so each case is judged only on its
    // signature and claims.
    const auto outcome = verifier.verify(c.token, TokenUse::any, now);
    // When a check fails, the message prints the case name and the verifier's refusal reason.
    EXPECT_EQ(outcome.token.has_value(), c.accepted) << c.name << ": " << outcome.refusal;
    // Every refusal must carry a non-empty reason.
    if (!c.accepted) {
      EXPECT_FALSE(outcome.refusal.empty()) << c.name;
    }
  }
  // The same valid id token is refused once only access tokens are asked for.
  EXPECT_FALSE(verifier.verify(sign_jwt(id_claims, key), TokenUse::access_only, now).token);
}

TEST(TokenVerifier, RemembersASignatureButChecksTheClaimsEveryTime) {
  const RsaKey key = RsaKey::generate();
  int key_lookups = 0;
  bool signed_out = false;
  TokenVerifier verifier;
  // The key lookup counts its calls, so the test can tell a remembered signature from a fresh
  // check. The session check refuses with a reason while signed_out is set.
  verifier.trust({"https://issuer.example/pool", "app",
                  [&](const std::string&) -> std::optional<RsaKey> {
                    ++key_lookups;
                    return key;
                  },
                  [&](const json&) -> std::optional<std::string> {
                    if (signed_out) return "The session has been signed out";
                    return std::nullopt;
                  }});
  const std::int64_t now = 1'700'000'000;
  const std::string token = sign_jwt({{"iss", "https://issuer.example/pool"},
                                      {"sub", "user-1"},
                                      {"token_use", "id"},
                                      {"aud", "app"},
                                      {"exp", now + 90}},
                                     key);
  EXPECT_TRUE(verifier.verify(token, TokenUse::any, now).token);
  EXPECT_TRUE(verifier.verify(token, TokenUse::any, now + 30).token);
  // Two verifications 30 seconds apart looked the key up only once, because the second reused the
  // remembered signature.
  EXPECT_EQ(key_lookups, 1);
  // The session and the use are checked again.
  EXPECT_FALSE(verifier.verify(token, TokenUse::access_only, now + 30).token);
  signed_out = true;
  EXPECT_FALSE(verifier.verify(token, TokenUse::any, now + 30).token);
  signed_out = false;
  // A minute on, the signature is checked again; at its expiry the token ends.
  EXPECT_TRUE(verifier.verify(token, TokenUse::any, now + 61).token);
  // 61 seconds is just past a minute after the first check, so the key is looked up a second time.
  EXPECT_EQ(key_lookups, 2);
  // At now + 90 the clock equals exp, which counts as expired, as in the table above.
  EXPECT_FALSE(verifier.verify(token, TokenUse::any, now + 90).token);
  // A token with another signature is a different token.
  std::string tampered = token;
  // Ten characters from the end lies in the last segment, the signature. Switching between 'A' and
  // 'B' always changes the character, whatever it was.
  char& inside = tampered[tampered.size() - 10];
  inside = inside == 'A' ? 'B' : 'A';
  // This is checked at now + 61, when the untouched token is still accepted, so only the changed
  // signature can refuse it.
  EXPECT_FALSE(verifier.verify(tampered, TokenUse::any, now + 61).token);
}

TEST(SettingsValidation, AcceptsRightTypesAndRanges) {
  // The accepted cases cover the boundaries: temperatures 0 and 1 both pass, and 2048.0 passes for
  // an integer setting, so a whole-valued number counts. A field the validator does not know is
  // left alone.
  const char* accepted[] = {
      R"({})",
      R"({"default_mode": "offline"})",
      R"({"chat_temperature": 0})",
      R"({"chat_temperature": 1})",
      R"({"chat_max_tokens": 1})",
      R"({"chat_max_tokens": 2048.0})",
      R"({"auto_sync": true, "unknown_field": [1, 2]})",
      R"({"maintenance_reminders": false})",
  };
  for (const char* text : accepted) {
    EXPECT_NO_THROW(validate_settings(json::parse(text))) << text;
  }
  // The refused cases are null for a text setting, and a temperature below 0 or given as a
  // boolean. Also refused are a number given as a string, 40000 tokens and an empty model name.
  // Any non-boolean for maintenance_reminders is refused too, even 0 or null.
  const char* refused[] = {
      R"({"default_mode": null})",     R"({"chat_temperature": -0.1})",
      R"({"chat_temperature": true})", R"({"chat_max_tokens": "100"})",
      R"({"chat_max_tokens": 40000})", R"({"online_model": ""})",
      R"({"maintenance_reminders": "no"})", R"({"maintenance_reminders": 0})",
      R"({"maintenance_reminders": null})",
  };
  for (const char* text : refused) {
    // Each refusal must be a Failure, not some other exception.
    EXPECT_THROW(validate_settings(json::parse(text)), Failure) << text;
  }
}

TEST(ContentCheck, GoesByContentNotName) {
  // Detection gives an optional result: a value with media_type for a PDF or for text, and nothing
  // otherwise.
  EXPECT_EQ(detect_document_kind("%PDF-1.7\n...")->media_type, "application/pdf");
  EXPECT_EQ(detect_document_kind("Plain words\twith tabs\r\n")->media_type, "text/plain");
  // UTF-8 with two- and three-byte sequences counts as text.
  EXPECT_EQ(detect_document_kind("caf\xc3\xa9 \xe2\x82\xac")->media_type, "text/plain");
  // Empty input is not a document of any kind.
  EXPECT_FALSE(detect_document_kind(""));
  // The literal is split after "\x7f" because a hex escape keeps reading hex digits, and the "E"
  // would otherwise join it.
  EXPECT_FALSE(
      detect_document_kind(std::string("\x7f"
                                       "ELF\x02\x01",
                                       6)));
  // Strings holding NUL bytes are built with an explicit length, since a bare char pointer would
  // end at the first NUL.
  EXPECT_FALSE(detect_document_kind(std::string("MZ\x90\x00", 4)));
  // Text in a single-byte encoding or UTF-16 is still text; binary is not.
  EXPECT_EQ(detect_document_kind("caf\xe9 cr\xe8me")->media_type, "text/plain");
  // The bytes begin with a UTF-16 little-endian byte order mark, followed by two two-byte
  // characters.
  EXPECT_EQ(detect_document_kind(std::string("\xff\xfeh\0i\0", 6))->media_type, "text/plain");
  // A GIF header and bytes that merely begin like a ZIP are both refused.
  EXPECT_FALSE(detect_document_kind(std::string("GIF89a\x01\0\x01\0", 10)));
  EXPECT_FALSE(detect_document_kind(std::string("PK\x03\x04not really a zip", 21)));
}

TEST(StorageSize, FormatsMegabytes) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 MB"}, {1000, "0 MB"}, {1024 * 1024, "1 MB"}, {13002342, "12.4 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_megabytes(bytes), text) << bytes;
}

}  // namespace

namespace {

TEST(RemoteKeySet, KeepsWorkingFromItsCacheWhenOffline) {
  const RsaKey key = RsaKey::generate();
  json jwk = key.public_jwk();
  // The set mixes one usable RSA key with an EC key and an RSA entry named "bad"; only the usable
  // key survives parsing.
  const json document = {
      {"keys", json::array({jwk,
                            {{"kty", "EC"}, {"kid", "ec"}},
                            {{"kty", "RSA"}, {"kid", "bad"}, {"n", "AQAB"}, {"e", "AQAB"}}})}};
  const auto parsed = parse_key_set(document.dump());
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_TRUE(parsed.contains(key.key_id()));
  // A document that is a bare array rather than an object with keys is refused with
  // invalid_argument.
  EXPECT_THROW(parse_key_set("[]"), std::invalid_argument);

  // The key id is generated for each run, so putting it in the folder name keeps separate runs
  // from sharing a cache.
  const auto folder = std::filesystem::temp_directory_path() / ("jwks-test-" + key.key_id());
  std::filesystem::create_directories(folder);
  // The cache file is written before the RemoteKeySet is made, so it is already there to fall back
  // on.
  write_file_atomically(folder / "jwks.json", document.dump());
  // Nothing listens on port 1: only the cached copy can answer.
  RemoteKeySet keys("https://127.0.0.1:1/.well-known/jwks.json", folder / "jwks.json");
  const auto found = keys.key_for(key.key_id());
  ASSERT_TRUE(found);
  // The cached public key verifies a signature made by the private key, so the parsed key is the
  // real one, not just a matching id.
  EXPECT_TRUE(found->verify_sha256("data", key.sign_sha256("data")));
  // An id missing from the cache gives nothing rather than an error, even with the remote
  // unreachable.
  EXPECT_FALSE(keys.key_for("unknown"));
  std::filesystem::remove_all(folder);
}

TEST(ConnectionPool, ReusesOnlyConnectionsAtRest) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("keelory-pool-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  // The second argument is the most idle connections kept, the limit checked at the end of this
  // test.
  const auto pool = ConnectionPool::create(dir / "pool.db", 2);

  sqlite3* first = nullptr;
  {
    auto db = pool->acquire();
    db.execute("CREATE TABLE t (v INTEGER)");
    // The raw handle is saved so that a later acquire can be shown to hand back the very same
    // connection.
    first = db.sqlite_handle();
  }
  // Leaving the scope returns the connection to the pool, where it waits idle.
  EXPECT_EQ(pool->idle(), 1u);
  {
    // Reused, and it sees what another connection wrote and changed in the
    // schema since.
    auto other = Database::open(dir / "pool.db");
    other.execute("ALTER TABLE t ADD COLUMN w TEXT; INSERT INTO t VALUES (1, 'x')");
    auto db = pool->acquire();
    EXPECT_EQ(db.sqlite_handle(), first);
    auto query = db.prepare("SELECT COUNT(*), MAX(w) FROM t");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.integer(0), 1);
    EXPECT_EQ(query.text(1), "x");
  }
  {
    // Left inside a transaction: closed, its write rolled back, not reused.
    auto db = pool->acquire();
    // The transaction is never committed; leaving the scope with it still open is what the pool
    // has to notice.
    db.execute("BEGIN; INSERT INTO t VALUES (2, 'y')");
  }
  EXPECT_EQ(pool->idle(), 0u);
  {
    auto db = pool->acquire();
    auto query = db.prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(query.step());
    // A count of one shows the row inserted inside the abandoned transaction is gone.
    EXPECT_EQ(query.integer(0), 1);
  }
  {
    // At most max_idle kept.
    auto a = pool->acquire();
    auto b = pool->acquire();
    // Three connections are out at once, so the pool has to open a new one for at least one of
    // them. Releasing all three leaves only two idle.
    auto c = pool->acquire();
  }
  EXPECT_EQ(pool->idle(), 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
