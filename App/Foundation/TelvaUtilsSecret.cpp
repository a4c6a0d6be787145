// Stored-secret protection and the encodings of TelvaUtils.
#include "TelvaUtils.h"

#include "Md5.h"
#include "VAesCbc.h"

#include "Places.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seals short secrets with AES-256-GCM under a key kept in a per-user file, opens them again along
// with records of an earlier RC4 form, and converts between raw bytes, hex, Base64 and AES-CBC
// data. EncryptString gets the key through LoadOrCreateKey and lays out prefix, nonce, sealed
// bytes and tag in the caller's buffer. DecryptString looks at the prefix to choose between
// DecryptSealed, which needs the same key file and key text, and DecryptLegacy, which derives its
// key from the key text alone. Sealing and opening share one lasting state, the key file: without
// it no sealed record can be opened.
constexpr char kPrefix[] = "TVS2";
// The record carries the four letters without the terminating zero that the array also holds.
constexpr size_t kPrefixBytes = 4;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 32;
constexpr DWORD kMaxPlain = TELVA_SECRET_PLAIN_MAX;
constexpr DWORD kMaxLegacy = 1000; // "p" and the secret

// Lets the unique_ptr release the context however far the chain of calls in GcmPass gets.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Key bytes that are wiped when they go out of scope.
struct SecretKey {
    unsigned char bytes[kKeyBytes] = {};
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to die.
    ~SecretKey() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// Owns one descriptor and closes it on every return path. A negative value stands for a failed
// open and is not closed; copying is barred because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string KeyFilePath() {
    return win32::Places().config + "/secret.key";
}

// Succeeds only for a regular file of exactly 32 bytes that is not itself a symbolic link. On
// false the key may be partly filled, so callers must not use it.
bool ReadKeyFile(const std::string& path, SecretKey& key) {
    Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kKeyBytes)
        return false;
    size_t done = 0;
    while (done < kKeyBytes) {
        // A read may deliver fewer bytes than asked, so the loop continues at the offset reached.
        // An interrupted call is repeated; a zero return means the file ended early and counts as
        // failure.
        const ssize_t n = read(fd.get(), key.bytes + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The user's key: read, or on first use made and published in one step, so that two
// processes saving at once end up with the same key.
bool LoadOrCreateKey(SecretKey& key) {
    const std::string path = KeyFilePath();
    if (ReadKeyFile(path, key))
        return true;
    if (access(path.c_str(), F_OK) == 0 || errno != ENOENT)
        return false; // a key file that cannot be read is never replaced: it may hold the only key
    if (!win32::EnsureFolder(win32::Places().config, 0700))
        return false;
    // The fresh key goes to a temporary file and is not handed out directly: the caller gets what
    // is read back from the final path, which may be another process's key.
    SecretKey fresh;
    if (RAND_bytes(fresh.bytes, kKeyBytes) != 1)
        return false;
    unsigned char tag[8];
    if (RAND_bytes(tag, sizeof(tag)) != 1)
        return false;
    const std::string temp =
        path + ".new." + TelvaUtils::BytesToHex(std::string(reinterpret_cast<char*>(tag), 8));
    {
        // O_EXCL refuses a name that already exists, and mode 0600 limits the file to its owner
        // from the moment it is created.
        Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            return false;
        // The bytes are flushed to disk before the file gets its final name, so that name does not
        // appear on a key that is still incomplete.
        if (write(fd.get(), fresh.bytes, kKeyBytes) != static_cast<ssize_t>(kKeyBytes) ||
            fsync(fd.get()) != 0) {
            unlink(temp.c_str());
            return false;
        }
    }
    // link fails with EEXIST when the target exists, where rename would replace it. A key
    // published first by another process therefore survives, and secrets already sealed with it
    // stay readable.
    const bool published = link(temp.c_str(), path.c_str()) == 0;
    unlink(temp.c_str());
    if (!published && errno != EEXIST)
        return false;
    return ReadKeyFile(path, key); // ours, or the one another process published first
}

// RC4 of the earlier stored form, in place.
void Rc4(const unsigned char* key, size_t keyBytes, unsigned char* data, size_t count) {
    // RC4 is its own inverse, so this one routine would both encrypt and decrypt. The key must not
    // be empty, because its length is the divisor in the key schedule.
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        // The mask keeps j within the table. With key[0] = 5 the first round gives j = 0 + 0 + 5,
        // so s[0] and s[5] change places.
        j = (j + s[i] + key[static_cast<size_t>(i) % keyBytes]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < count; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
    OPENSSL_cleanse(s, sizeof(s));
}

// The RC4 key is the 16-byte MD5 digest of the key text; the key file plays no part. A record of
// one byte that decrypts to "p" is a valid empty secret.
bool DecryptLegacy(const BYTE* bytes, DWORD count, std::string& out, LPCSTR keyText) {
    if (count < 1 || count > kMaxLegacy)
        return false;
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(keyText), static_cast<unsigned>(strlen(keyText)));
    md5.finalize();
    std::unique_ptr<unsigned char[]> key(md5.raw_digest());
    std::string plain(reinterpret_cast<const char*>(bytes), count);
    Rc4(key.get(), 16, reinterpret_cast<unsigned char*>(plain.data()), plain.size());
    OPENSSL_cleanse(key.get(), 16);
    // Every value of this form begins with "p"; anything else was made under another key.
    const bool ok = plain[0] == 'p';
    if (ok)
        out.assign(plain, 1, std::string::npos);
    // The buffer holds the decrypted text whether or not the check passed, so it is wiped in both
    // cases.
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}

// One AES-256-GCM pass with the key text as associated data. Sealing writes the tag,
// opening checks it: a changed byte, another key text or another key fails here.
bool GcmPass(bool seal, const SecretKey& key, const BYTE* nonce, LPCSTR keyText, const BYTE* in, int count,
             BYTE* out, BYTE* tag) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int written = 0, last = 0;
    const int enc = seal ? 1 : 0;
    // The order is fixed by the GCM interface: cipher, nonce length, key and nonce, associated
    // data, then the text. Associated data goes in with a null output buffer. The tag must be set
    // before the final call when opening, and exists only after it when sealing.
    return ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
           EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce, enc) == 1 &&
           EVP_CipherUpdate(ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(keyText),
                            static_cast<int>(strlen(keyText))) == 1 &&
           EVP_CipherUpdate(ctx.get(), out, &written, in, count) == 1 &&
           (seal || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1) &&
           EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1 && written + last == count &&
           (!seal || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1);
}

// Opening reads the key file but does not create one, since a new key could not open an existing
// record.
bool DecryptSealed(const BYTE* bytes, DWORD count, std::string& out, LPCSTR keyText) {
    if (count < kPrefixBytes + kNonceBytes + kTagBytes || count > TELVA_SECRET_STORE_MAX)
        return false;
    SecretKey key;
    if (!ReadKeyFile(KeyFilePath(), key))
        return false;
    const BYTE* nonce = bytes + kPrefixBytes;
    const BYTE* sealed = nonce + kNonceBytes;
    // The size check above keeps this from going below zero. A 37-byte record gives 37 - 4 - 12 -
    // 16 = 5 sealed bytes; a 32-byte one holds an empty secret.
    const int sealedBytes = static_cast<int>(count - kPrefixBytes - kNonceBytes - kTagBytes);
    BYTE tag[kTagBytes];
    memcpy(tag, sealed + sealedBytes, kTagBytes);
    std::string plain(static_cast<size_t>(sealedBytes) + 1, '\0');
    const bool ok =
        GcmPass(false, key, nonce, keyText, sealed, sealedBytes, reinterpret_cast<BYTE*>(plain.data()), tag);
    // GCM yields plaintext before the tag is checked, so the text reaches the caller only after
    // GcmPass has accepted the tag.
    if (ok)
        out.assign(plain.data(), static_cast<size_t>(sealedBytes));
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}

} // namespace

// On success storedBytes is the text length plus 32: "hello" takes 37 bytes. It stays 0 on every
// failure. The size checks come before the key is loaded, so a refused call creates no key file.
bool TelvaUtils::EncryptString(LPCSTR plain, BYTE* out, DWORD outSize, LPCSTR keyText, DWORD& storedBytes) {
    storedBytes = 0;
    if (!plain || !out || !keyText)
        return false;
    const size_t plainBytes = strlen(plain);
    const size_t total = kPrefixBytes + kNonceBytes + plainBytes + kTagBytes;
    if (plainBytes > kMaxPlain || outSize < total)
        return false;
    SecretKey key;
    if (!LoadOrCreateKey(key))
        return false;
    BYTE* nonce = out + kPrefixBytes;
    BYTE* sealed = nonce + kNonceBytes;
    // Each record needs its own nonce, because GCM loses its protection when one repeats under the
    // same key. Sealing the same text twice therefore gives different bytes.
    if (RAND_bytes(nonce, kNonceBytes) != 1)
        return false;
    memcpy(out, kPrefix, kPrefixBytes);
    const bool ok = GcmPass(true, key, nonce, keyText, reinterpret_cast<const BYTE*>(plain),
                            static_cast<int>(plainBytes), sealed, sealed + plainBytes);
    if (!ok) {
        OPENSSL_cleanse(out, total);
        return false;
    }
    storedBytes = static_cast<DWORD>(total);
    return true;
}

bool TelvaUtils::DecryptString(const BYTE* bytes, DWORD count, std::string& out, LPCSTR keyText) {
    out.clear();
    if (!bytes || !keyText || count == 0)
        return false;
    // A record with this prefix is not retried as the earlier form when opening it fails.
    if (count >= kPrefixBytes && memcmp(bytes, kPrefix, kPrefixBytes) == 0)
        return DecryptSealed(bytes, count, out, keyText);
    return DecryptLegacy(bytes, count, out, keyText);
}

// Returns the cipher length, or 0 on failure. iv is both input and output, so consecutive messages
// must be encrypted and decrypted in the same order.
int TelvaUtils::AesEncrypt(int bits, const BYTE* key, const BYTE* data, int count, BYTE iv[16],
                           std::string& out) {
    out.clear();
    if (!key || !data || !iv || count <= 0)
        return 0;
    // Zero fill of 1 to 16 bytes is added: 5 bytes become 16, and 16 become 32.
    const int padded = (count + 16) / 16 * 16;
    std::string plain(static_cast<size_t>(padded), '\0');
    memcpy(plain.data(), data, static_cast<size_t>(count));
    std::string cipher(static_cast<size_t>(padded), '\0');
    if (!VAesCbcBlocks(true, bits, key, iv, reinterpret_cast<const BYTE*>(plain.data()), padded,
                       reinterpret_cast<BYTE*>(cipher.data())))
        return 0;
    memcpy(iv, cipher.data() + padded - 16, 16); // the chaining value for the next message
    out.swap(cipher);
    return padded;
}

int TelvaUtils::AesDecrypt(const BYTE* cipher, int count, int bits, const BYTE* key, BYTE iv[16],
                           std::string& out) {
    out.clear();
    if (!key || !cipher || !iv || count <= 0 || count % 16 != 0)
        return 0;
    // The result keeps any zero fill, so the returned count is the cipher's length and not that of
    // the original message.
    std::string plain(static_cast<size_t>(count), '\0');
    if (!VAesCbcBlocks(false, bits, key, iv, cipher, count, reinterpret_cast<BYTE*>(plain.data())))
        return 0;
    memcpy(iv, cipher + count - 16, 16);
    out.swap(plain);
    return count;
}

// Two digits make a byte, and a blank can close a single one: "4 1f" gives 04 1F, while the blank
// in "41 42" adds nothing.
std::string TelvaUtils::HexTextToBytes(const std::string& text) {
    std::string bytes;
    unsigned value = 0;
    int digits = 0;
    for (char ch : text) {
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'z')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'Z')
            digit = ch - 'A' + 10;
        if (digit >= 0) {
            value = value * 16 + static_cast<unsigned>(digit);
            if (++digits == 2) {
                bytes.push_back(static_cast<char>(value & 0xFF));
                value = 0;
                digits = 0;
            }
        } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            // A blank ends a one-digit byte; one that opens the text stands for a zero byte.
            if (digits == 1 || bytes.empty()) {
                bytes.push_back(static_cast<char>(value & 0xFF));
                value = 0;
                digits = 0;
            }
        }
    }
    return bytes;
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    // strchr also finds the terminating zero, which would give 64 for a zero character; the test
    // keeps that out.
    const char* hit = c ? strchr(kBase64, c) : nullptr;
    return hit ? static_cast<int>(hit - kBase64) : -1;
}
} // namespace

void TelvaUtils::Base64Encode(std::string& out, const BYTE* bytes, int count) {
    out.clear();
    if (!bytes || count <= 0)
        return;
    out.reserve(static_cast<size_t>((count + 2) / 3 * 4));
    for (int i = 0; i < count; i += 3) {
        // Missing bytes count as zero bits. For 4D 61 the group is 4D6100, whose six-bit parts 19,
        // 22 and 4 give "TWE", and the absent third byte becomes "=".
        const unsigned group = (static_cast<unsigned>(bytes[i]) << 16) |
                               (i + 1 < count ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < count ? bytes[i + 2] : 0);
        out.push_back(kBase64[(group >> 18) & 63]);
        out.push_back(kBase64[(group >> 12) & 63]);
        out.push_back(i + 1 < count ? kBase64[(group >> 6) & 63] : '=');
        out.push_back(i + 2 < count ? kBase64[group & 63] : '=');
    }
}

void TelvaUtils::Base64Decode(std::string& out, const std::string& text) {
    out.clear();
    unsigned group = 0;
    int have = 0;
    for (char c : text) {
        // Padding and any character outside the alphabet, line breaks included, end the decoding;
        // what was decoded up to there is kept.
        const int v = c == '=' ? -1 : Base64Value(c);
        if (v < 0)
            break;
        group = (group << 6) | static_cast<unsigned>(v);
        if (++have == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            have = 0;
        }
    }
    // A final group of k characters carries k - 1 bytes.
    if (have >= 2) {
        // Shifts the short group to where a full one would stand. "TWE" leaves 13584 in hex, which
        // becomes 4D6100 and yields 4D and 61. One leftover character has too few bits for a byte
        // and is dropped.
        group <<= 6 * (4 - have);
        out.push_back(static_cast<char>(group >> 16));
        if (have == 3)
            out.push_back(static_cast<char>(group >> 8));
    }
}
