#pragma once

#include <ostream>
#include <string>

namespace db {

// `quonk-server migrate --from sqlite:PATH --to postgresql://…`: copies every row of every
// table from one database to another (any engine to any), keeping ids, in one transaction.
// Rows the target already has are left as they are, so a second run changes nothing. Says per
// table what it did on `out`. Throws DatabaseError.
namespace DatabaseCopy {

void run(const std::string& from, const std::string& to, std::ostream& out);

} // namespace DatabaseCopy

} // namespace db
