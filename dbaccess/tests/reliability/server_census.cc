// The census of a year database on a PostgreSQL server, read through libpq beside the
// components (the same rows and judgement as the file's census).
#include <libpq-fe.h>

#include <charconv>
#include <stdexcept>

#include "engine/postgres.h"
#include "voucher_plan.h"

namespace orv::reliability {

Census TakeServerCensus(const std::string& location) {
  const db::pg::YearLocation at = db::pg::SplitYearLocation(location);
  db::pg::ConnPtr conn = db::pg::Connect(at.uri);
  db::pg::Exec(conn.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  db::pg::ResultPtr r = db::pg::Exec(
      conn.get(),
      "SELECT v_id, v_entryno, v_accid, v_amt, v_amtsign, v_remarks, v_vouchertype "
      "FROM " +
          db::pg::QuoteIdent(at.schema) + ".vouchers_2008_2009 ORDER BY v_id, v_entryno");
  std::map<int16_t, std::vector<CensusRow>> found;
  const auto text = [&](int row, int col) {
    return PQgetisnull(r.get(), row, col) ? std::string("<null>")
                                          : std::string(PQgetvalue(r.get(), row, col));
  };
  const auto number = [&](int row, int col) {
    double v = 0;
    const std::string t = text(row, col);
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  };
  for (int i = 0; i < PQntuples(r.get()); ++i)
    found[int16_t(number(i, 0))].push_back({int16_t(number(i, 1)), int16_t(number(i, 2)),
                                            number(i, 3), text(i, 4), text(i, 5), text(i, 6)});
  return JudgeRows(found);
}

}  // namespace orv::reliability
