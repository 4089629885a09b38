#include "Statement.h"

#include "db/Connection.h"

Statement::~Statement() {
    m_query.reset();
}

Statement& Statement::bind(int index, int64_t value) {
    m_query.bindInteger(index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    m_query.bindText(index, text);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    m_query.bindBlob(index, bytes);
    return *this;
}

Statement& Statement::bindNull(int index) {
    m_query.bindNull(index);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

bool Statement::step() {
    return m_query.step();
}

void Statement::run() {
    while (step()) {
    }
}

int64_t Statement::integer(int column) const {
    return m_query.integer(column);
}

std::string Statement::text(int column) const {
    return m_query.text(column);
}

bool Statement::isNull(int column) const {
    return m_query.isNull(column);
}
