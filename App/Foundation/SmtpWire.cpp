// The mail client's texts that need no connection: the error texts, the reply reader, the
// Base64 and header encodings and the two digest sign-in answers.
#include "Md5.h"
#include "Smtp.h"

#include <cstdio>
#include <cstring>
#include <memory>

std::string ECSmtp::ErrorText() const {
    switch (m_nErrorCode) {
    case 100:
        return "Unable to initialise winsock2";
    case 101:
        return "Wrong version of the winsock2";
    case 102:
        return "Function send() failed";
    case 103:
        return "Function recv() failed";
    case 104:
        return "Function connect failed";
    case 105:
        return "Unable to determine remote server";
    case 106:
        return "Invalid winsock2 socket";
    case 107:
        return "Function hostname() failed";
    case 108:
        return "Function ioctlsocket() failed";
    case 201:
        return "Undefined mail sender";
    case 203:
        return "Undefined at least one reciepent";
    case 204:
        return "Undefined user login";
    case 205:
        return "Undefined user password";
    case 206:
        return "Invalid user login or password";
    case 207:
        return "Server returned a bad digest MD5 response";
    case 208:
        return "Unable to determine server name for digest MD5 response";
    case 209:
        return "Undefined recipent mail";
    case 300:
        return "Server returned error after sending MAIL FROM";
    case 301:
        return "Server returned error after sending EHLO";
    case 302:
        return "Server returned error after sending AUTH PLAIN";
    case 303:
        return "Server returned error after sending AUTH LOGIN";
    case 304:
        return "Server returned error after sending AUTH CRAM-MD5";
    case 305:
        return "Server returned error after sending AUTH DIGEST-MD5";
    case 306:
        return "Server returned error after sending MD5 DIGEST";
    case 307:
        return "Server returned error after sending DATA";
    case 309:
        return "Server returned error after sending RCPT TO";
    case 310:
        return "Error in message body";
    case 400:
        return "Server has closed the connection";
    case 402:
        return "Server not responding";
    case 406:
        return "Bad login or password";
    case 407:
        return "Undefined xyz SMTP response";
    case 408:
        return "Lack of memory";
    case 409:
        return "time() error";
    case 413:
        return "Server returned error after sending STARTTLS";
    case 414:
        return "SSL problem";
    case 416:
        return "The STARTTLS command is not supported by the server";
    case 417:
        return "AUTH LOGIN is not supported by the server";
    default:
        return "Undefined error id";
    }
}

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string Md5Raw(const std::string& bytes) {
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    md5.finalize();
    std::unique_ptr<unsigned char[]> digest(md5.raw_digest());
    return std::string(reinterpret_cast<const char*>(digest.get()), 16);
}

std::string Md5Hex(const std::string& bytes) {
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    md5.finalize();
    std::unique_ptr<char[]> hex(md5.hex_digest());
    return std::string(hex.get(), 32);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The quoted value after the first occurrence of `name`: it begins seven characters past
// the name's start (past `name="`) and ends before the next quotation mark. Found false
// when the name does not occur; a missing closing quote throws 207.
std::string QuotedValue(const std::string& challenge, const char* name, bool& found) {
    const size_t at = challenge.find(name);
    found = at != std::string::npos;
    if (!found)
        return std::string();
    const size_t begin = at + 7;
    if (begin > challenge.size())
        throw ECSmtp(207);
    const size_t end = challenge.find('"', begin);
    if (end == std::string::npos)
        throw ECSmtp(207);
    return challenge.substr(begin, end - begin);
}

} // namespace

bool smtp::FindReplyEnd(const std::string& text, int& code) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            return false;
        const size_t length = end + 2 - start;
        const char* line = text.data() + start;
        const bool digits = length >= 5 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
        if ((digits && line[3] == ' ') || (length == 5 && digits)) {
            code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            return true;
        }
        start = end + 2;
    }
}

std::string smtp::Base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string smtp::DecodeChallenge(const std::string& reply) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 4; i < reply.size(); ++i) {
        const int v = Base64Value(reply[i]);
        if (v < 0)
            break;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string smtp::CramMd5Answer(const std::string& user, const std::string& password,
                                const std::string& challenge) {
    // HMAC-MD5 (RFC 2104): a key longer than the 64-byte block is replaced by its digest.
    std::string key = password.size() > 64 ? Md5Raw(password) : password;
    key.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (size_t i = 0; i < 64; ++i) {
        inner[i] = static_cast<char>(key[i] ^ 0x36);
        outer[i] = static_cast<char>(key[i] ^ 0x5C);
    }
    const std::string digest = Md5Raw(outer + Md5Raw(inner + challenge));
    std::fill(key.begin(), key.end(), '\0');
    std::fill(inner.begin(), inner.end(), '\0');
    std::fill(outer.begin(), outer.end(), '\0');
    return user + " " + Hex(digest);
}

std::string smtp::DigestMd5Answer(const std::string& user, const std::string& password,
                                  const std::string& challenge, const std::string& serverAddress,
                                  time_t now) {
    bool found = false;
    const std::string nonce = QuotedValue(challenge, "nonce", found);
    if (!found)
        throw ECSmtp(207);
    const std::string realm = QuotedValue(challenge, "realm", found);
    char cnonce[16];
    snprintf(cnonce, sizeof(cnonce), "%x",
             static_cast<unsigned>(static_cast<unsigned long long>(now) & 0xFFFFFFFFu));
    const std::string nc = "00000001";
    const std::string qop = "auth";
    const std::string uri = "smtp/" + serverAddress;
    std::string secret = Md5Raw(user + ":" + realm + ":" + password);
    const std::string ha1 = Md5Hex(secret + ":" + nonce + ":" + cnonce);
    std::fill(secret.begin(), secret.end(), '\0');
    const std::string ha2 = Md5Hex("AUTHENTICATE:" + uri);
    const std::string response = Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    std::string answer = "charset=utf-8,username=\"" + user + "\"";
    if (!realm.empty())
        answer += ",realm=\"" + realm + "\"";
    answer += ",nonce=\"" + nonce + "\"";
    answer += ",nc=" + nc;
    answer += ",cnonce=\"" + std::string(cnonce) + "\"";
    answer += ",digest-uri=\"" + uri + "\"";
    answer += ",response=" + response;
    answer += ",qop=" + qop;
    return answer;
}

std::string smtp::FormatDate(const std::tm& local, long offsetSeconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char text[64];
    snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
             days[(local.tm_wday % 7 + 7) % 7], local.tm_mday, months[(local.tm_mon % 12 + 12) % 12],
             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, offsetSeconds < 0 ? '-' : '+',
             minutes / 60, minutes % 60);
    return text;
}

std::string smtp::OneHeaderLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

std::string smtp::EncodeSubject(const std::string& subject) {
    const std::string line = OneHeaderLine(subject);
    for (unsigned char c : line)
        if (c >= 0x80)
            return "=?utf-8?B?" + Base64Encode(line) + "?=";
    return line;
}

std::string smtp::DotStuff(const std::string& entry) {
    std::string out;
    out.reserve(entry.size() + 16);
    bool lineStart = true;
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (lineStart && c == '.')
            out += '.';
        // A lone CR or LF is a line break to some servers and none to others: sent as it is,
        // a "." behind it could end the message there for one server and let the rest of
        // the body be read as commands. Every break goes out as CR LF.
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        out += c;
        lineStart = false;
    }
    return out;
}
