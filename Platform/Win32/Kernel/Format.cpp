#include "Format.h"

#include "CodePages.h"
#include "Debug.h"

#include <climits>
#include <cstdio>
#include <locale.h>
#include <string>
#include <type_traits>

namespace win32 {

namespace {

// What a conversion prints when its argument cannot serve it.
constexpr char kMarker[] = "(?)";
constexpr char kNullText[] = "(null)";

// Where the formatted units go. Each sink counts every unit, so the same pass gives
// the whole length whether or not the units are kept.
template <class Ch> struct StringSink {
    std::basic_string<Ch>& s;
    void Put(Ch c) { s.push_back(c); }
    void Put(const Ch* p, size_t n) { s.append(p, n); }
    void Fill(Ch c, size_t n) { s.append(n, c); }
};

template <class Ch> struct CountSink {
    size_t n = 0;
    void Put(Ch) { ++n; }
    void Put(const Ch*, size_t k) { n += k; }
    void Fill(Ch, size_t k) { n += k; }
};

template <class Ch> struct BufferSink {
    Ch* buf;
    size_t cap;
    size_t n = 0;
    size_t Room(size_t k) const { return n >= cap ? 0 : (cap - n < k ? cap - n : k); }
    void Put(Ch c) {
        if (n < cap)
            buf[n] = c;
        ++n;
    }
    void Put(const Ch* p, size_t k) {
        const size_t m = Room(k);
        for (size_t i = 0; i < m; ++i)
            buf[n + i] = p[i];
        n += k;
    }
    void Fill(Ch c, size_t k) {
        const size_t m = Room(k);
        for (size_t i = 0; i < m; ++i)
            buf[n + i] = c;
        n += k;
    }
};

// Numbers are formatted under this locale whatever the process or thread has set, so
// the decimal point is always '.'.
locale_t NumericLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Text of the other width is converted here; one buffer per thread keeps a log line
// with narrow arguments free of allocations once it has grown.
std::wstring& WideScratch() {
    thread_local std::wstring scratch;
    return scratch;
}
std::string& NarrowScratch() {
    thread_local std::string scratch;
    return scratch;
}

enum class Size { None, H, HH, L, LL, I32, I64, Pointer, W, LongDouble };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    Size size = Size::None;
    char conv = 0;
};

template <class Ch, class Sink> class Engine {
public:
    Engine(const FormatArg* args, size_t count, Sink& out) : m_args(args), m_count(count), m_out(out) {}

    void Run(const Ch* format) {
        const Ch* p = format;
        while (*p) {
            const Ch* q = p;
            while (*q && *q != '%')
                ++q;
            if (q != p)
                m_out.Put(p, static_cast<size_t>(q - p));
            if (!*q)
                break;
            p = Conversion(q);
        }
    }

    // The first fault of the call, for the one note it sends.
    const wchar_t* problem = nullptr;
    size_t problemArgument = 0;

private:
    void Problem(const wchar_t* what, size_t argument) {
        if (!problem) {
            problem = what;
            problemArgument = argument;
        }
    }

    void PutAscii(const char* s, size_t n) {
        if constexpr (sizeof(Ch) == 1) {
            m_out.Put(s, n);
        } else {
            Ch chunk[64];
            while (n) {
                const size_t k = n < 64 ? n : 64;
                for (size_t i = 0; i < k; ++i)
                    chunk[i] = static_cast<Ch>(s[i]);
                m_out.Put(chunk, k);
                s += k;
                n -= k;
            }
        }
    }

    void Marker() { PutAscii(kMarker, sizeof(kMarker) - 1); }

    const FormatArg* Next() {
        const size_t index = m_next++;
        if (index < m_count)
            return &m_args[index];
        Problem(L"too few arguments", index + 1);
        return nullptr;
    }

    void Mismatch() { Problem(L"the argument does not match its conversion", m_next); }

    // An integer argument for '*'; false (and a marker later) when there is none.
    bool StarValue(int& value) {
        const FormatArg* a = Next();
        if (!a)
            return false;
        if (a->kind != FormatArg::Kind::Signed && a->kind != FormatArg::Kind::Unsigned) {
            Mismatch();
            return false;
        }
        value = static_cast<int>(static_cast<uint32_t>(a->u));
        return true;
    }

    static int Digits(const Ch*& q) {
        long long v = 0;
        while (*q >= '0' && *q <= '9') {
            if (v < INT_MAX)
                v = v * 10 + (*q - '0');
            ++q;
        }
        return v > INT_MAX ? INT_MAX : static_cast<int>(v);
    }

    // Handles the conversion starting at the '%' at `start`; returns where the literal
    // text resumes.
    const Ch* Conversion(const Ch* start) {
        const Ch* q = start + 1;
        if (*q == '%') {
            m_out.Put(static_cast<Ch>('%'));
            return q + 1;
        }
        Spec s;
        for (;; ++q) {
            if (*q == '-')
                s.left = true;
            else if (*q == '+')
                s.plus = true;
            else if (*q == ' ')
                s.space = true;
            else if (*q == '#')
                s.alt = true;
            else if (*q == '0')
                s.zero = true;
            else
                break;
        }
        bool argumentsOk = true;
        if (*q == '*') {
            ++q;
            int w = 0;
            if (StarValue(w)) {
                if (w < 0) {
                    s.left = true;
                    w = w == INT_MIN ? INT_MAX : -w;
                }
                s.width = w;
            } else {
                argumentsOk = false;
            }
        } else {
            s.width = Digits(q);
        }
        if (*q == '.') {
            ++q;
            if (*q == '*') {
                ++q;
                int prec = 0;
                if (StarValue(prec))
                    s.precision = prec < 0 ? -1 : prec;
                else
                    argumentsOk = false;
            } else {
                s.precision = Digits(q);
            }
        }
        switch (*q) {
        case 'h':
            ++q;
            s.size = Size::H;
            if (*q == 'h') {
                ++q;
                s.size = Size::HH;
            }
            break;
        case 'l':
            ++q;
            s.size = Size::L;
            if (*q == 'l') {
                ++q;
                s.size = Size::LL;
            }
            break;
        case 'L':
            ++q;
            s.size = Size::LongDouble;
            break;
        case 'w':
            ++q;
            s.size = Size::W;
            break;
        case 'j':
            ++q;
            s.size = Size::I64;
            break;
        case 'z':
        case 't':
            ++q;
            s.size = Size::Pointer;
            break;
        case 'I':
            if (q[1] == '6' && q[2] == '4') {
                q += 3;
                s.size = Size::I64;
            } else if (q[1] == '3' && q[2] == '2') {
                q += 3;
                s.size = Size::I32;
            } else {
                ++q;
                s.size = Size::Pointer;
            }
            break;
        default:
            break;
        }
        const auto c = static_cast<std::make_unsigned_t<Ch>>(*q);
        if (c == 0 || c > 0x7F || !strchr("diuoxXcCsSfFeEgGaApn", static_cast<char>(c))) {
            // Not a conversion: printed as written, so the text around it survives.
            Problem(L"an invalid conversion", 0);
            const Ch* end = c == 0 ? q : q + 1;
            m_out.Put(start, static_cast<size_t>(end - start));
            return end;
        }
        s.conv = static_cast<char>(c);
        if (!argumentsOk) {
            // The '*' had no integer: the conversion's own argument is still consumed,
            // so later arguments keep their places.
            if (s.conv != 'n')
                Next();
            Marker();
            return q + 1;
        }
        switch (s.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            Integer(s);
            break;
        case 'c':
        case 'C':
            Character(s);
            break;
        case 's':
        case 'S':
            Text(s);
            break;
        case 'p':
            Pointer(s);
            break;
        case 'n':
            // Writing through an argument is refused, as the Windows runtime does by
            // default; the argument is still consumed.
            if (Next())
                Problem(L"%n is not supported", m_next);
            Marker();
            break;
        default:
            Double(s);
            break;
        }
        return q + 1;
    }

    void Pad(const Spec& s, size_t used, bool before, Ch fill = ' ') {
        if (before == s.left)
            return;
        if (static_cast<size_t>(s.width) > used)
            m_out.Fill(fill, static_cast<size_t>(s.width) - used);
    }

    void Integer(const Spec& s) {
        const FormatArg* a = Next();
        if (!a)
            return Marker();
        unsigned long long raw;
        switch (a->kind) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            raw = a->u;
            break;
        case FormatArg::Kind::Pointer:
            raw = reinterpret_cast<uintptr_t>(a->p);
            break;
        case FormatArg::Kind::Null:
            raw = 0;
            break;
        default:
            Mismatch();
            return Marker();
        }
        int bits = 32;
        switch (s.size) {
        case Size::H:
            bits = 16;
            break;
        case Size::HH:
            bits = 8;
            break;
        case Size::LL:
        case Size::I64:
        case Size::LongDouble:
            bits = 64;
            break;
        case Size::Pointer:
            bits = static_cast<int>(sizeof(void*) * 8);
            break;
        default:
            break;
        }
        const bool isSigned = s.conv == 'd' || s.conv == 'i';
        bool negative = false;
        unsigned long long magnitude;
        if (bits < 64)
            raw &= (1ull << bits) - 1;
        if (isSigned) {
            const int shift = 64 - bits;
            const long long v = static_cast<long long>(raw << shift) >> shift;
            negative = v < 0;
            magnitude =
                negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        } else {
            magnitude = raw;
        }
        const unsigned base = s.conv == 'o' ? 8 : (s.conv == 'x' || s.conv == 'X') ? 16 : 10;
        const char* digitSet = s.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[24];
        size_t n = 0;
        for (unsigned long long v = magnitude; v != 0; v /= base)
            digits[sizeof(digits) - 1 - n++] = digitSet[v % base];
        if (magnitude == 0 && s.precision != 0)
            digits[sizeof(digits) - 1 - n++] = '0';
        char prefix[2];
        size_t prefixLen = 0;
        if (negative)
            prefix[prefixLen++] = '-';
        else if (isSigned && s.plus)
            prefix[prefixLen++] = '+';
        else if (isSigned && s.space)
            prefix[prefixLen++] = ' ';
        size_t zeros = 0;
        if (s.precision > 0 && static_cast<size_t>(s.precision) > n)
            zeros = static_cast<size_t>(s.precision) - n;
        if (s.alt && base == 16 && magnitude != 0) {
            prefix[prefixLen++] = '0';
            prefix[prefixLen++] = s.conv;
        } else if (s.alt && base == 8 && zeros == 0 && (n == 0 || digits[sizeof(digits) - n] != '0')) {
            zeros = 1;
        }
        if (s.zero && !s.left && s.precision < 0) {
            const size_t used = prefixLen + n;
            if (static_cast<size_t>(s.width) > used + zeros)
                zeros = static_cast<size_t>(s.width) - used;
        }
        const size_t used = prefixLen + zeros + n;
        Pad(s, used, true);
        PutAscii(prefix, prefixLen);
        m_out.Fill(static_cast<Ch>('0'), zeros);
        PutAscii(digits + sizeof(digits) - n, n);
        Pad(s, used, false);
    }

    // Windows pads text with zeros under the '0' flag.
    Ch TextFill(const Spec& s) const { return static_cast<Ch>(s.zero && !s.left ? '0' : ' '); }

    void PutPadded(const Spec& s, const Ch* p, size_t n) {
        Pad(s, n, true, TextFill(s));
        m_out.Put(p, n);
        Pad(s, n, false);
    }

    // Text of either width into this format's width, the precision counting the
    // units of the source (as the Windows runtime counts them).
    void PutText(const Spec& s, const wchar_t* w, const char* narrow, size_t length) {
        if constexpr (sizeof(Ch) == sizeof(wchar_t)) {
            if (w)
                return PutPadded(s, w, length);
            std::wstring& scratch = WideScratch();
            AnsiToWide(std::string_view(narrow, length), scratch);
            PutPadded(s, scratch.data(), scratch.size());
        } else {
            if (narrow)
                return PutPadded(s, narrow, length);
            std::string& scratch = NarrowScratch();
            WideToAnsi(std::wstring_view(w, length), scratch);
            PutPadded(s, scratch.data(), scratch.size());
        }
    }

    void NullText(const Spec& s) {
        Ch text[sizeof(kNullText) - 1];
        for (size_t i = 0; i < sizeof(text) / sizeof(Ch); ++i)
            text[i] = static_cast<Ch>(kNullText[i]);
        size_t n = sizeof(text) / sizeof(Ch);
        if (s.precision >= 0 && static_cast<size_t>(s.precision) < n)
            n = static_cast<size_t>(s.precision);
        PutPadded(s, text, n);
    }

    template <class T> static size_t SourceLength(const T* p, size_t known, int precision) {
        const size_t limit = precision >= 0 ? static_cast<size_t>(precision) : FormatArg::kTerminated;
        if (known != FormatArg::kTerminated)
            return known < limit ? known : limit;
        return detail::BoundedLength(p, limit);
    }

    // The argument's own type says what text it is; %s and %S only matter to a
    // program that passes text blindly.
    void Text(const Spec& s) {
        const FormatArg* a = Next();
        if (!a)
            return Marker();
        switch (a->kind) {
        case FormatArg::Kind::WideText:
            if (!a->ws)
                return NullText(s);
            return PutText(s, a->ws, nullptr, SourceLength(a->ws, a->length, s.precision));
        case FormatArg::Kind::NarrowText:
            if (!a->ns)
                return NullText(s);
            return PutText(s, nullptr, a->ns, SourceLength(a->ns, a->length, s.precision));
        case FormatArg::Kind::Null:
            return NullText(s);
        case FormatArg::Kind::Pointer:
            if (!a->p)
                return NullText(s);
            break;
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            // NULL is an integer here; Windows prints it as a null text.
            if (a->u == 0)
                return NullText(s);
            break;
        default:
            break;
        }
        Mismatch();
        Marker();
    }

    void Character(const Spec& s) {
        const FormatArg* a = Next();
        if (!a)
            return Marker();
        if (a->kind != FormatArg::Kind::Signed && a->kind != FormatArg::Kind::Unsigned) {
            Mismatch();
            return Marker();
        }
        const bool wideFormat = sizeof(Ch) == sizeof(wchar_t);
        bool narrowChar;
        if (a->bytes == 1)
            narrowChar = true; // a char argument is a narrow character whatever the format says
        else if (s.size == Size::H)
            narrowChar = true;
        else if (s.size == Size::L || s.size == Size::W)
            narrowChar = false;
        else
            narrowChar = (s.conv == 'C') == wideFormat;
        if (narrowChar) {
            const char byte = static_cast<char>(a->u & 0xFF);
            if constexpr (sizeof(Ch) == 1)
                return PutPadded(s, &byte, 1);
            else
                return PutText(s, nullptr, &byte, 1);
        }
        const auto wc = static_cast<wchar_t>(static_cast<uint32_t>(a->u));
        if constexpr (sizeof(Ch) == sizeof(wchar_t))
            PutPadded(s, &wc, 1);
        else
            PutText(s, &wc, nullptr, 1);
    }

    void Pointer(const Spec& s) {
        const FormatArg* a = Next();
        if (!a)
            return Marker();
        unsigned long long value;
        switch (a->kind) {
        case FormatArg::Kind::Double:
            Mismatch();
            return Marker();
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            value = a->u;
            break;
        case FormatArg::Kind::Null:
            value = 0;
            break;
        default:
            value = reinterpret_cast<uintptr_t>(a->p);
            break;
        }
        constexpr size_t kDigits = sizeof(void*) * 2;
        char digits[kDigits];
        for (size_t i = 0; i < kDigits; ++i)
            digits[kDigits - 1 - i] = "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
        Pad(s, kDigits, true);
        PutAscii(digits, kDigits);
        Pad(s, kDigits, false);
    }

    void Double(const Spec& s) {
        const FormatArg* a = Next();
        if (!a)
            return Marker();
        if (a->kind != FormatArg::Kind::Double) {
            Mismatch();
            return Marker();
        }
        char spec[16];
        size_t k = 0;
        spec[k++] = '%';
        if (s.left)
            spec[k++] = '-';
        if (s.plus)
            spec[k++] = '+';
        if (s.space)
            spec[k++] = ' ';
        if (s.alt)
            spec[k++] = '#';
        if (s.zero)
            spec[k++] = '0';
        spec[k++] = '*';
        spec[k++] = '.';
        spec[k++] = '*';
        spec[k++] = s.conv;
        spec[k] = 0;
        int precision = s.precision;
        if (precision < 0)
            precision = (s.conv == 'a' || s.conv == 'A') ? 13 : 6; // Windows prints %a with 13 digits
        char small[128];
        const locale_t previous = uselocale(NumericLocale());
        int n = snprintf(small, sizeof(small), spec, s.width, precision, a->d);
        if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
            uselocale(previous);
            return PutAscii(small, static_cast<size_t>(n));
        }
        std::string big(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
        n = snprintf(big.data(), big.size(), spec, s.width, precision, a->d);
        uselocale(previous);
        if (n > 0)
            PutAscii(big.data(), static_cast<size_t>(n));
    }

    const FormatArg* m_args;
    size_t m_count;
    size_t m_next = 0;
    Sink& m_out;
};

template <class Ch> std::wstring FormatText(const Ch* format) {
    if constexpr (sizeof(Ch) == sizeof(wchar_t))
        return format;
    else
        return AnsiToWide(format);
}

template <class Ch, class Sink> void Run(const Ch* format, const FormatArg* args, size_t count, Sink& out) {
    if (!format) {
        OutputDebugStringW(L"format: a null format string\n");
        return;
    }
    Engine<Ch, Sink> engine(args, count, out);
    engine.Run(format);
    if (engine.problem) {
        // Called outside the engine, so the note never lands in the text being made.
        std::wstring note = L"format \"";
        note += FormatText(format);
        note += L"\": ";
        note += engine.problem;
        if (engine.problemArgument) {
            note += L" (argument ";
            note += std::to_wstring(engine.problemArgument);
            note += L")";
        }
        note += L"\n";
        OutputDebugStringW(note.c_str());
    }
}

// True when the format or a text argument points into `out`, which appending may move.
template <class Ch>
bool PointsInto(const std::basic_string<Ch>& out, const Ch* format, const FormatArg* args, size_t count) {
    const auto lo = reinterpret_cast<uintptr_t>(out.data());
    const auto hi = lo + (out.capacity() + 1) * sizeof(Ch);
    const auto f = reinterpret_cast<uintptr_t>(format);
    if (f >= lo && f < hi)
        return true;
    for (size_t i = 0; i < count; ++i) {
        const auto kind = args[i].kind;
        if (kind != FormatArg::Kind::WideText && kind != FormatArg::Kind::NarrowText)
            continue;
        const auto p = reinterpret_cast<uintptr_t>(args[i].p);
        if (p >= lo && p < hi)
            return true;
    }
    return false;
}

template <class Ch>
void Append(std::basic_string<Ch>& out, const Ch* format, const FormatArg* args, size_t count) {
    if (PointsInto(out, format, args, count)) {
        std::basic_string<Ch> part;
        StringSink<Ch> sink{part};
        Run(format, args, count, sink);
        out += part;
        return;
    }
    StringSink<Ch> sink{out};
    Run(format, args, count, sink);
}

// The result is built in a per-thread buffer and copied once, so a call allocates the
// result string and nothing else.
template <class Ch> std::basic_string<Ch> Format(const Ch* format, const FormatArg* args, size_t count) {
    thread_local std::basic_string<Ch> work;
    thread_local bool busy = false;
    if (busy) {
        // Only a debugger sink that formats could come back here; it gets its own.
        std::basic_string<Ch> out;
        StringSink<Ch> sink{out};
        Run(format, args, count, sink);
        return out;
    }
    busy = true;
    work.clear();
    StringSink<Ch> sink{work};
    Run(format, args, count, sink);
    std::basic_string<Ch> out(work);
    if (work.capacity() > 16384)
        std::basic_string<Ch>().swap(work); // a rare huge result does not stay with the thread
    busy = false;
    return out;
}

} // namespace

std::wstring FormatWV(LPCWSTR format, const FormatArg* args, size_t count) {
    return Format(format, args, count);
}

std::string FormatAV(LPCSTR format, const FormatArg* args, size_t count) {
    return Format(format, args, count);
}

void AppendFormatWV(std::wstring& out, LPCWSTR format, const FormatArg* args, size_t count) {
    Append(out, format, args, count);
}

void AppendFormatAV(std::string& out, LPCSTR format, const FormatArg* args, size_t count) {
    Append(out, format, args, count);
}

size_t FormatLengthWV(LPCWSTR format, const FormatArg* args, size_t count) {
    CountSink<wchar_t> sink;
    Run(format, args, count, sink);
    return sink.n;
}

size_t FormatLengthAV(LPCSTR format, const FormatArg* args, size_t count) {
    CountSink<char> sink;
    Run(format, args, count, sink);
    return sink.n;
}

size_t FormatIntoWV(wchar_t* buffer, size_t capacity, LPCWSTR format, const FormatArg* args, size_t count) {
    BufferSink<wchar_t> sink{buffer, buffer ? capacity : 0};
    Run(format, args, count, sink);
    return sink.n;
}

size_t FormatIntoAV(char* buffer, size_t capacity, LPCSTR format, const FormatArg* args, size_t count) {
    BufferSink<char> sink{buffer, buffer ? capacity : 0};
    Run(format, args, count, sink);
    return sink.n;
}

void FormatInvalidParameter(const wchar_t* function, int error) {
    std::wstring note = L"invalid parameter in ";
    note += function;
    note += error == ERANGE ? L": the buffer is too small\n" : L"\n";
    OutputDebugStringW(note.c_str());
    errno = error;
}

} // namespace win32
