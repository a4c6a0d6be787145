/*
 * Decides which proxy a request uses and which hosts go round it. ProxyForScheme picks one entry
 * from a proxy text, and ProxyBypassed tests a host and port against a bypass list. Both cut their
 * text with SplitList; each bypass entry then goes through EntryMatches, which hands networks to
 * InNetwork and wildcards to GlobMatch. Nothing here keeps state or looks up names.
 */
#include "CprInternal.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace cpr {

namespace {

// The pieces are views into `text`, so they must not outlive it. Runs of separators give no empty
// pieces.
std::vector<std::string_view> SplitList(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of(separators, i);
        if (j == std::string_view::npos)
            j = text.size();
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Remembers only the last star: on a mismatch that star takes one more character and matching
// resumes after it. "*ab" on "aab" matches 'a', fails at the second 'a', restarts there and
// succeeds.
bool GlobMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing more, so "nas*" accepts "nas".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// An address and a network "a.b.c.d/n" (or IPv6) written in the bypass list.
bool InNetwork(std::string_view entry, const std::string& host) {
    size_t slash = entry.find('/');
    std::string net(entry.substr(0, slash));
    int bits = atoi(std::string(entry.substr(slash + 1)).c_str());
    unsigned char a[16], b[16];
    size_t len = 0;
    // Both sides must parse as the same address family; a host given by name leaves `len` at 0 and
    // never matches.
    if (inet_pton(AF_INET, net.c_str(), a) == 1 && inet_pton(AF_INET, host.c_str(), b) == 1)
        len = 4;
    else if (inet_pton(AF_INET6, net.c_str(), a) == 1 && inet_pton(AF_INET6, host.c_str(), b) == 1)
        len = 16;
    if (len == 0 || bits < 0 || bits > static_cast<int>(len * 8))
        return false;
    // For /20 the masks are 0xFF, 0xFF and 0xF0, and the fourth byte is not compared. With /0 no
    // byte is.
    for (size_t i = 0; i < len && bits > 0; ++i, bits -= 8) {
        unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask))
            return false;
    }
    return true;
}

bool EntryMatches(std::string_view entry, const std::string& host, int port) {
    if (entry == "*")
        return true;
    // The colon test keeps IPv6 addresses, which have no dot either, from counting as local.
    if (detail::EqualsAscii(entry, "<local>"))
        return host.find('.') == std::string::npos && host.find(':') == std::string::npos;
    // A port written after the name: "[v6]:port" or "name:port" (one colon only).
    std::string_view name = entry;
    if (!name.empty() && name.front() == '[') {
        size_t close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        std::string_view rest = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':' || atoi(std::string(rest.substr(1)).c_str()) != port)
                return false;
        }
    } else if (size_t colon = name.find(':');
               colon != std::string_view::npos && name.find(':', colon + 1) == std::string_view::npos) {
        if (atoi(std::string(name.substr(colon + 1)).c_str()) != port)
            return false;
        name = name.substr(0, colon);
    }
    if (name.empty())
        return false;
    // The network test comes after the port is cut off and before the wildcard and name rules.
    if (name.find('/') != std::string_view::npos)
        return InNetwork(name, host);
    if (name.find_first_of("*?") != std::string_view::npos)
        return GlobMatch(name, host);
    // ".nas.lan" thus covers "nas.lan" itself as well as its subdomains.
    if (name.front() == '.')
        name.remove_prefix(1);
    if (detail::EqualsAscii(name, host))
        return true;
    // A domain covers its subdomains.
    return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
           detail::EqualsAscii(std::string_view(host).substr(host.size() - name.size()), name);
}

} // namespace

std::string ProxyForScheme(std::string_view proxyText, std::string_view scheme) {
    std::string anyScheme;
    for (std::string_view entry : SplitList(proxyText, "; \t\r\n")) {
        size_t eq = entry.find('=');
        size_t sep = entry.find("://");
        if (eq != std::string_view::npos && (sep == std::string_view::npos || eq < sep)) {
            if (detail::EqualsAscii(entry.substr(0, eq), scheme))
                return std::string(entry.substr(eq + 1));
        } else if (anyScheme.empty()) {
            anyScheme = std::string(entry);
        }
    }
    // Reached only when no entry names the scheme, so a keyed entry wins even after a plain one;
    // empty when there is neither.
    return anyScheme;
}

bool ProxyBypassed(std::string_view bypassList, std::string_view host, int port) {
    std::string h = detail::LowerAscii(host);
    // Entries are compared without their brackets, so the host must lose its own too.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    for (std::string_view entry : SplitList(bypassList, ";, \t\r\n"))
        if (EntryMatches(entry, h, port))
            return true;
    return false;
}

} // namespace cpr
