// LIKE patterns built from paths. A path may hold the pattern characters % and _ (a folder
// "a_b"); left as they are, they would match other paths ("axb") and a delete would reach
// rows it was never meant to. Each such character, and the escape character itself, is
// escaped, and the statement names the escape character with TELVA_SQL_LIKE_ESCAPE.
#pragma once

#include <string>

#define TELVA_SQL_LIKE_ESCAPE " ESCAPE '!'"

// The body of an SQL literal (quotes already doubled) as a LIKE pattern that matches only
// itself.
inline std::string EscapeLikePattern(const std::string& literal) {
    std::string pattern;
    pattern.reserve(literal.size());
    for (const char c : literal) {
        if (c == '%' || c == '_' || c == '!')
            pattern += '!';
        pattern += c;
    }
    return pattern;
}
