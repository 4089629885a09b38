#pragma once

#include <iosfwd>

struct Storage;

// Copies every object of one storage into another, skipping those already there with the same
// size, so a second run copies nothing. The source is left as it was.
namespace StoreMigration {

// The exit status: 0 when every object is in `to`, 1 otherwise (with the reasons in `err`).
int copy(Storage& from, Storage& to, std::ostream& out, std::ostream& err);

} // namespace StoreMigration
