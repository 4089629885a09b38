#include "RateLimits.h"

#include "Database.h"

#include <algorithm>

bool RateLimits::take(std::string_view scope, std::string_view key, double interval, int burst,
                      int64_t now) {
    // Milliseconds, so that rates of more than one event a second still add up.
    const int64_t nowMs = now * 1000;
    const auto step = static_cast<int64_t>(interval * 1000);
    Database::Transaction tx(m_db);
    tx.query("DELETE FROM rate_limits WHERE due < ?").bind(1, nowMs).run();
    int64_t due = nowMs;
    {
        auto query = tx.query("SELECT due FROM rate_limits WHERE scope = ? AND key = ?");
        query.bind(1, scope).bind(2, key);
        if (query.step())
            due = std::max(due, query.integer(0));
    }
    if (due + step - nowMs > step * burst)
        return false;
    tx.query("INSERT INTO rate_limits (scope, key, due) VALUES (?, ?, ?) "
             "ON CONFLICT (scope, key) DO UPDATE SET due = excluded.due")
        .bind(1, scope)
        .bind(2, key)
        .bind(3, due + step)
        .run();
    tx.commit();
    return true;
}
