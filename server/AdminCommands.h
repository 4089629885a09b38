#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct ServerConfig;
struct Services;

// The `user …` and `release …` commands, run against the data folder (also while the server
// is up). Secrets are read from `in` and printed only to `out`, never logged.
namespace AdminCommands {

// The exit status: 0 done, 1 refused (unknown user, bad value), 2 not a command.
int run(Services& services, const std::vector<std::string>& words, std::istream& in,
        std::ostream& out, std::ostream& err);

// `migrate --from … --to …`, which names both of its ends and so needs no data folder; the
// exit status as above.
int migrate(const ServerConfig& config, const std::vector<std::string>& words, std::ostream& out,
            std::ostream& err);

// Creates the demo account on the first run and prints its e-mail and password every run.
int demo(Services& services, std::ostream& out);

} // namespace AdminCommands
