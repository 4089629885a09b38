#pragma once

namespace db {

class Connection;

// Brings the schema of the database behind `connection` to the newest version, under the
// engine's lock so that processes starting together migrate once. Throws DatabaseError.
namespace Migrations {

void apply(Connection& connection);
int latest();

} // namespace Migrations

} // namespace db
