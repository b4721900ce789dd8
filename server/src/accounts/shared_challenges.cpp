#include "accounts/shared_challenges.h"

#include <tuple>

namespace keelory::server {

std::int64_t SharedChallenges::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
}

void SharedChallenges::add(const std::string& secret_block, const std::string& client,
                           PendingChallenge challenge) {
  const std::int64_t now = now_ms();
  const std::int64_t lifetime_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(limits_.lifetime).count();
  // No writing transaction: on PostgreSQL that would queue every sign-in
  // start of the fleet behind one lock (and a flood of them ahead of every
  // other write). Each statement stands alone; two instances adding at once
  // may leave a bound passed by one until the next trim, which keeps the
  // newest `limit` whatever came in meanwhile.
  auto db = folder_.connect();
  db.prepare("DELETE FROM signin_challenges WHERE created_ms <= ?1 OR secret_block = ?2")
      .bind(1, now - lifetime_ms)
      .bind(2, secret_block)
      .run();
  db.prepare(
        "INSERT INTO signin_challenges (secret_block, client, user_id, sub, a_hex, b_hex,"
        " big_b_hex, verifier_hex, session, created_ms)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .bind(1, secret_block)
      .bind(2, client)
      .bind(3, challenge.user_id)
      .bind(4, challenge.sub)
      .bind(5, challenge.A.to_hex())
      .bind(6, challenge.ephemeral.b.to_hex())
      .bind(7, challenge.ephemeral.B.to_hex())
      .bind(8, challenge.verifier.to_hex())
      .bind(9, challenge.session)
      .bind(10, now)
      .run();
  // Past a bound, the oldest of the user name, then of the client, then of
  // all go: the newest `limit` stay. One challenge came in, so (but for a
  // race as above) at most one goes at each step, as in memory.
  using Bound = std::tuple<const char*, const std::string*, std::size_t>;
  for (const auto& [column, value, limit] : {Bound{"user_id", &challenge.user_id, limits_.per_user},
                                             Bound{"client", &client, limits_.per_client}}) {
    db.prepare(std::string("DELETE FROM signin_challenges WHERE ") + column +
               " = ?1 AND id <= (SELECT id FROM signin_challenges WHERE " + column +
               " = ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2)")
        .bind(1, *value)
        .bind(2, static_cast<std::int64_t>(limit))
        .run();
  }
  db.prepare(
        "DELETE FROM signin_challenges WHERE id <= (SELECT id FROM signin_challenges"
        " ORDER BY id DESC LIMIT 1 OFFSET ?1)")
      .bind(1, static_cast<std::int64_t>(limits_.total))
      .run();
}

std::optional<PendingChallenge> SharedChallenges::take(const std::string& secret_block) {
  auto db = folder_.connect();
  auto taken = db.prepare(
      "DELETE FROM signin_challenges WHERE secret_block = ?1"
      " RETURNING user_id, sub, a_hex, b_hex, big_b_hex, verifier_hex, session, created_ms");
  taken.bind(1, secret_block);
  if (!taken.step()) return std::nullopt;
  const std::int64_t age_ms = now_ms() - taken.integer(7);
  PendingChallenge challenge{taken.text(0),
                             taken.text(1),
                             BigNum::from_hex(taken.text(2)),
                             {BigNum::from_hex(taken.text(3)), BigNum::from_hex(taken.text(4))},
                             BigNum::from_hex(taken.text(5)),
                             taken.text(6)};
  while (taken.step()) {
  }
  if (age_ms >= std::chrono::duration_cast<std::chrono::milliseconds>(limits_.lifetime).count()) {
    return std::nullopt;
  }
  return challenge;
}

std::size_t SharedChallenges::size() const {
  auto db = folder_.connect();
  auto count = db.prepare("SELECT COUNT(*) FROM signin_challenges");
  count.step();
  return static_cast<std::size_t>(count.integer(0));
}

}  // namespace keelory::server
