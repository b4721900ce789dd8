/*
 * Wraps libpq: PgConnection opens one connection and runs statements, and PgResult owns one
 * PGresult and reads values from it. exec sends parameters apart from the SQL text through
 * PQexecParams, bytes in binary and the rest as text, and asks for every result in text form,
 * which is why bytes() must unescape bytea. Any status other than command OK or tuples OK goes to
 * fail, which throws PgError carrying the connection's message and a SQLSTATE.
 */
#include "store/postgres/pg_connection.h"

#include <libpq-fe.h>

#include <charconv>

namespace keelory::server::pg {
namespace {

std::string sqlstate_of(const PGresult* result) {
  // A null result, such as one libpq could not allocate, has no SQLSTATE and gives an empty
  // string.
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

std::string trimmed_message(const char* text) {
  std::string message = text ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

}  // namespace

void PgResult::Free::operator()(pg_result* result) const { PQclear(result); }
void PgConnection::Close::operator()(pg_conn* conn) const { PQfinish(conn); }

int PgResult::rows() const { return PQntuples(result_.get()); }
int PgResult::columns() const { return PQnfields(result_.get()); }

bool PgResult::is_null(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::string PgResult::text(int row, int column) const {
  // The length comes from PQgetlength rather than from a terminator; a NULL value reads as an
  // empty string.
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::optional<std::string> PgResult::optional_text(int row, int column) const {
  if (is_null(row, column)) return std::nullopt;
  return text(row, column);
}

std::int64_t PgResult::integer(int row, int column) const {
  const std::string value = text(row, column);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must parse: "12" gives 12, while "12.5", "" or an out-of-range value throws
  // PgError with no SQLSTATE.
  if (error != std::errc{} || end != value.data() + value.size()) {
    throw PgError("column " + std::to_string(column) + " is not an integer: " + value, "");
  }
  return number;
}

std::string PgResult::bytes(int row, int column) const {
  // Results arrive in text form, so a bytea value is escaped text; PQunescapeBytea decodes it into
  // memory that the unique_ptr frees with PQfreemem.
  const auto* escaped =
      reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, column));
  std::size_t length = 0;
  std::unique_ptr<unsigned char, decltype(&PQfreemem)> raw(PQunescapeBytea(escaped, &length),
                                                           [](void* memory) { PQfreemem(memory); });
  if (!raw) throw PgError("could not decode a bytea column", "");
  return std::string(reinterpret_cast<const char*>(raw.get()), length);
}

std::int64_t PgResult::affected() const {
  const char* count = PQcmdTuples(result_.get());
  // PQcmdTuples gives an empty string for a command with no row count, which reads as 0.
  return count && *count ? std::stoll(count) : 0;
}

void PgConnection::fail(const pg_result* result) const {
  std::string sqlstate = sqlstate_of(result);
  // libpq's own failures carry no SQLSTATE: a connection found broken reads
  // as the server's "connection failure" class.
  if (sqlstate.empty() && PQstatus(conn_.get()) == CONNECTION_BAD) sqlstate = "08006";
  throw PgError(trimmed_message(PQerrorMessage(conn_.get())), std::move(sqlstate));
}

unsigned PgResult::column_type(int column) const { return PQftype(result_.get(), column); }

bool PgConnection::at_rest() const {
  // A connection inside a transaction, or inside one that failed, is not idle and so not at rest.
  return PQstatus(conn_.get()) == CONNECTION_OK && PQtransactionStatus(conn_.get()) == PQTRANS_IDLE;
}

PgConnection::PgConnection(const std::string& connection_string)
    : conn_(PQconnectdb(connection_string.c_str())) {
  // PQconnectdb returns null only when it cannot allocate; a failed connection is still an object
  // whose status has to be checked.
  if (!conn_) throw PgError("out of memory opening a database connection", "");
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    // The message names host and port but never the password.
    throw PgError(
        "could not connect to the database: " + trimmed_message(PQerrorMessage(conn_.get())),
        "08001");
  }
  // Notices ("relation already exists, skipping") are not failures and would
  // otherwise go to standard error.
  PQsetNoticeProcessor(
      conn_.get(), [](void*, const char*) {}, nullptr);
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  values.reserve(params.size());
  for (const Param& param : params) {
    // A null pointer is how libpq takes SQL NULL; lengths count only for binary parameters, and
    // format 1 marks bytes as binary, 0 as text.
    values.push_back(param.is_null() ? nullptr : param.value().data());
    lengths.push_back(static_cast<int>(param.value().size()));
    formats.push_back(param.is_binary() ? 1 : 0);
  }
  // PQexecParams needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string statement(sql);
  PgResult result(PQexecParams(conn_.get(), statement.c_str(), static_cast<int>(params.size()),
                               nullptr, values.data(), lengths.data(), formats.data(), 0));
  const ExecStatusType status = PQresultStatus(result.result_.get());
  // PQresultStatus on a null result reports a fatal error, so a failed allocation throws here too.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    fail(result.result_.get());
  }
  return result;
}

void PgConnection::execute_script(std::string_view sql) {
  const std::string script(sql);
  // PQexec runs several semicolon-separated statements in one call and stops at the first that
  // fails.
  PgResult result(PQexec(conn_.get(), script.c_str()));
  const ExecStatusType status = PQresultStatus(result.result_.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    fail(result.result_.get());
  }
}

}  // namespace keelory::server::pg
