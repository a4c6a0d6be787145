// Resources: finding them in a module's compiled data or in a resource data file, strings,
// icons, cursors, bitmaps and menus loaded from them, and the version record.
//
// The compiled data: "TVRSRC01", the entry count (uint32) and a reserved uint32, then one
// entry per resource (type, name, language, offset, size), then the names and the data.
// A type or name with the top bit set is the offset of a NUL-terminated UTF-16LE name,
// otherwise a number. Programs and libraries also keep the data in their ELF section
// ".telva_rsrc", so the version record of a file on disk reads without loading it.
#include "UserResources.h"

#include "GdiInternal.h"
#include "LastError.h"
#include "Modules.h"
#include "PathMap.h"
#include "Text.h"
#include "UserInternal.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// There is no terminator in this array, so compare exactly 8 bytes with memcmp, as ParseLocked and
// ReadFileResources do; a string function would run past it.
constexpr char kMagic[8] = {'T', 'V', 'R', 'S', 'R', 'C', '0', '1'};
// Set in a type or name, it turns the other 31 bits into a byte offset from the start of the data:
// 0x80000040 means a name at offset 0x40, while plain 0x40 is the number 64.
constexpr uint32_t kNameFlag = 0x80000000u;

// One index entry as it lies in the data: 4+4+2+2+4+4 = 20 bytes with no padding. The field order
// and widths are the file format, so changing them makes existing data unreadable. Offsets count
// from the start of the data, not from the end of the index.
struct RawEntry {
    uint32_t type;
    uint32_t name;
    uint16_t lang;
    uint16_t reserved;
    uint32_t offset;
    uint32_t size;
};

// Declared early because Blob and Entry refer to each other.
struct Entry; // an HRSRC points at one

// A parsed index over resource bytes it does not own. The bytes must outlive it: they are either
// mapped with a loaded module or held in a vector that FileBlobLocked keeps.
struct Blob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::deque<Entry>* entries = nullptr;
};

// The in-memory form of a RawEntry with a link back to its blob, so that an HRSRC alone is enough
// for LoadResource and SizeofResource to reach the bytes.
struct Entry {
    const Blob* blob;
    uint32_t type;
    uint32_t name;
    uint16_t lang;
    uint32_t offset;
    uint32_t size;
};

// One module's announcement of its compiled data. For the main program the main flag is set and
// file stays empty; for a library, file is the path the dynamic loader reports for it.
struct Registration {
    const void* data;
    size_t size;
    std::string file;
    bool main;
};

struct Store {
    // Guards the other members. It is not recursive, so code holding it must not call ModuleBlob,
    // Find or DataOf, which take it themselves.
    std::mutex lock;
    std::vector<Registration> registered;
    // Keyed by the address of the data. An address can be reused after a library is unloaded,
    // which is why ModuleBlob removes the entry along with the registration.
    std::map<const void*, Blob*> parsed;
    struct FileData {
        // Modification time and size together identify the version of the file that bytes was read
        // from.
        time_t mtime = 0;
        off_t size = 0;
        std::vector<uint8_t>* bytes = nullptr;
    };
    std::map<std::string, FileData> files;
    std::map<std::wstring, HANDLE> shared; // LR_SHARED images
    // Wide copies handed out by LoadStringW when the buffer size is 0, keyed by string block
    // address and string id. They are held by pointer and not freed, so the returned text stays
    // put.
    std::map<std::pair<const void*, UINT>, std::wstring*> strings;
};

// The store is allocated on first use and not destroyed, so it can be used from static
// initialisers of other modules and during process exit, whatever order those run in.
Store& S() {
    static Store* s = new Store;
    return *s;
}

// Works out the load address in the form dladdr reports it, so RegisterModuleResources can compare
// the two. The load bias alone is not enough: for a program linked at a fixed address the bias is
// 0, and the lowest PT_LOAD address supplies the base.
uintptr_t MainBase() {
    static uintptr_t base = [] {
        uintptr_t b = 0;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) -> int {
                uintptr_t lowest = UINTPTR_MAX;
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD)
                        lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
                *static_cast<uintptr_t*>(out) = info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : lowest);
                return 1; // the first object is the program itself
            },
            &b);
        return b;
    }();
    return base;
}

// With the store locked: the parsed index of a blob, or null when it is no resource data.
Blob* ParseLocked(const void* data, size_t size) {
    auto& s = S();
    // The cache is looked up by address only; the size given on later calls is not compared.
    auto it = s.parsed.find(data);
    if (it != s.parsed.end())
        return it->second;
    const auto* p = static_cast<const uint8_t*>(data);
    // The header is 16 bytes, so this length test has to come before the magic and the count are
    // read.
    if (size < 16 || memcmp(p, kMagic, 8) != 0)
        return nullptr;
    uint32_t count;
    memcpy(&count, p + 8, 4);
    // The count is widened before the multiplication, so a huge count cannot wrap round and pass.
    // With 3 entries the data must hold at least 16 + 3 * 20 = 76 bytes.
    if (16 + static_cast<size_t>(count) * sizeof(RawEntry) > size)
        return nullptr;
    auto* blob = new Blob{p, size, new std::deque<Entry>};
    for (uint32_t i = 0; i < count; ++i) {
        RawEntry e;
        // Copied out rather than cast, since the data may start at an address that is not aligned
        // for a uint32_t.
        memcpy(&e, p + 16 + i * sizeof(RawEntry), sizeof(e));
        // An entry whose bytes would run past the data is dropped and the rest stay usable.
        // Because of this check, later code can use offset and size without testing them again.
        if (static_cast<size_t>(e.offset) + e.size > size)
            continue;
        // Adding at the end of a deque does not move existing elements, and nothing is added after
        // parsing, so the Entry addresses given out as HRSRC stay valid while the blob exists.
        blob->entries->push_back(Entry{blob, e.type, e.name, e.lang, e.offset, e.size});
    }
    s.parsed[data] = blob;
    return blob;
}

// The resource section of an ELF file, or the whole of a resource data file.
bool ReadFileResources(const std::string& path, std::vector<uint8_t>& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Only regular files are read; a directory or a device is refused before any read on it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // A short read counts as a failure, so a truncated file is rejected instead of leaving part of
    // a buffer unfilled.
    auto readAt = [&](void* buf, size_t n, off_t at) {
        return pread(fd, buf, n, at) == static_cast<ssize_t>(n);
    };
    unsigned char ident[EI_NIDENT] = {};
    bool ok = false;
    // Whatever is not a 64-bit ELF file, a 32-bit one included, goes to the second branch, where
    // it has to start with the resource magic.
    if (readAt(ident, sizeof(ident), 0) && memcmp(ident, ELFMAG, SELFMAG) == 0 &&
        ident[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr eh;
        // The entry size must equal the struct that the table is read into, and the name table's
        // index must lie inside the section table because it is used as a subscript below.
        if (readAt(&eh, sizeof(eh), 0) && eh.e_shentsize == sizeof(Elf64_Shdr) &&
            eh.e_shstrndx < eh.e_shnum) {
            std::vector<Elf64_Shdr> sh(eh.e_shnum);
            if (readAt(sh.data(), sh.size() * sizeof(Elf64_Shdr), static_cast<off_t>(eh.e_shoff))) {
                const Elf64_Shdr& strs = sh[eh.e_shstrndx];
                // The extra zero byte ends the last name even if the file's table does not, so
                // strcmp below stops inside the buffer.
                std::vector<char> names(strs.sh_size + 1, 0);
                if (readAt(names.data(), strs.sh_size, static_cast<off_t>(strs.sh_offset))) {
                    for (auto& s : sh) {
                        // The name offset is checked before it is used. The type test excludes a
                        // section of the same name that occupies no bytes in the file. The magic
                        // of the contents is left for ParseLocked to check.
                        if (s.sh_name < strs.sh_size &&
                            strcmp(names.data() + s.sh_name, ".telva_rsrc") == 0 &&
                            s.sh_type == SHT_PROGBITS) {
                            out.resize(s.sh_size);
                            ok = readAt(out.data(), s.sh_size, static_cast<off_t>(s.sh_offset));
                            break;
                        }
                    }
                }
            }
        }
    } else if (st.st_size >= 16) {
        out.resize(static_cast<size_t>(st.st_size));
        ok = readAt(out.data(), out.size(), 0) && memcmp(out.data(), kMagic, 8) == 0;
    }
    close(fd);
    return ok;
}

// With the store locked: the resources of a POSIX file, read once per version of it.
Blob* FileBlobLocked(const std::string& path) {
    auto& s = S();
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return nullptr;
    auto& f = s.files[path];
    if (!f.bytes || f.mtime != st.st_mtime || f.size != st.st_size) {
        auto* bytes = new std::vector<uint8_t>; // kept: handles into it stay valid
        // On failure the file's record keeps its old values, so the next call sees the same
        // mismatch and tries again.
        if (!ReadFileResources(path, *bytes)) {
            delete bytes;
            return nullptr;
        }
        f.bytes = bytes;
        f.mtime = st.st_mtime;
        f.size = st.st_size;
    }
    return ParseLocked(f.bytes->data(), f.bytes->size());
}

// Resolves symbolic links so that two spellings of one file compare equal. If the path cannot be
// resolved, it comes back unchanged.
std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// Chooses where a module's resources come from: first the data registered from memory, then the
// module's file on disk. A null handle means the main program. The result is used after the lock
// is released, so the library must stay loaded while its entries are in use.
Blob* ModuleBlob(HMODULE module) {
    const bool main = !module || module == GetModuleHandleW(nullptr);
    std::string path = main ? std::string() : win32::ModulePosixPath(module);
    auto& s = S();
    std::lock_guard guard(s.lock);
    // A library's registration goes with the library: once it is unloaded its resource
    // data is unmapped, and a look-up by its file name then reads the file, as for a
    // library that never registered.
    std::erase_if(s.registered, [&](const Registration& r) {
        // dladdr succeeds only for an address inside a loaded object, which makes it the test for
        // whether the library is still there. The main program cannot be unloaded, so it skips the
        // test.
        Dl_info info{};
        if (r.main || dladdr(r.data, &info))
            return false;
        // The cached index has to go too: another library could later be mapped at the same
        // address and would be answered with the old entries. HRSRC values into this blob end here
        // as well.
        if (auto parsed = s.parsed.find(r.data); parsed != s.parsed.end()) {
            delete parsed->second->entries;
            delete parsed->second;
            s.parsed.erase(parsed);
        }
        return true;
    });
    for (auto& r : s.registered) {
        // The plain comparison comes first, so the two realpath calls are made only when the
        // spellings differ.
        if (main ? r.main : (!r.main && (r.file == path || RealPath(r.file) == RealPath(path))))
            return ParseLocked(r.data, r.size);
    }
    if (main)
        path = win32::ModulePosixPath(nullptr);
    return path.empty() ? nullptr : FileBlobLocked(path);
}

// Reads the name two bytes at a time until a NUL. The loop condition keeps both bytes inside the
// data, so an offset past the end gives an empty name and an unterminated name stops at the end of
// the data.
std::wstring NameAt(const Blob& b, uint32_t value) {
    std::u16string name;
    for (size_t at = value & ~kNameFlag; at + 1 < b.size; at += 2) {
        char16_t c;
        memcpy(&c, b.data + at, 2);
        if (!c)
            break;
        name += c;
    }
    return win32::Utf16ToWide(name);
}

// Compares a stored type or name with what the caller asks for, which takes three forms: a number
// made by MAKEINTRESOURCE, the text "#101" meaning the number 101, or a real name. Numbers match
// only numbers and names match only names, the latter without regard to case.
bool Matches(const Blob& b, uint32_t value, LPCWSTR want) {
    if (IS_INTRESOURCE(want))
        return !(value & kNameFlag) && value == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(want));
    if (want[0] == L'#') {
        wchar_t* end = nullptr;
        unsigned long n = wcstoul(want + 1, &end, 10);
        // Digits must fill the rest of the text: "#12x" leaves end at the x and matches nothing,
        // not even a resource with that literal name.
        return end && !*end && !(value & kNameFlag) && value == n;
    }
    return (value & kNameFlag) && win32::EqualsNoCase(NameAt(b, value), want);
}

// Scans the whole index and keeps the entry with the best language score. A lang of -1 means no
// preference. On failure the last error tells a missing type from a missing name, and callers that
// go through DataOf rely on it being set here.
const Entry* Find(HMODULE module, LPCWSTR type, LPCWSTR name, int lang) {
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Blob* b = ModuleBlob(module);
    if (!b) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const Entry* best = nullptr;
    int bestScore = -1;
    bool typeSeen = false;
    for (auto& e : *b->entries) {
        if (!Matches(*b, e.type, type))
            continue;
        typeSeen = true;
        if (!Matches(*b, e.name, name))
            continue;
        // Score 1 means some language is better than none. Asked for 0x0C07, an entry in 0x0407
        // scores 4 because both have primary language 0x07, and so beats a neutral entry, which
        // scores 3.
        int score = 1;
        if (lang >= 0 && e.lang == lang)
            score = 5;
        else if (lang >= 0 && PRIMARYLANGID(e.lang) == PRIMARYLANGID(lang) && lang != 0)
            score = 4;
        else if (e.lang == 0)
            score = 3;
        else if (e.lang == 0x409)
            score = 2;
        // Strictly greater, so among entries with equal scores the first in the data wins.
        if (score > bestScore) {
            best = &e;
            bestScore = score;
        }
    }
    if (!best)
        SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return best;
}

// The shared way from a module, type and name to bytes, without a language preference. A null
// pointer means failure, with the last error already set by Find. It takes the store lock, so do
// not call it with that lock held.
std::pair<const uint8_t*, size_t> DataOf(HMODULE module, LPCWSTR type, LPCWSTR name) {
    const Entry* e = Find(module, type, name, -1);
    if (!e)
        return {nullptr, 0};
    return {e->blob->data + e->offset, e->size};
}

// ---- images ----

} // namespace

// Turns a packed DIB (header, palette, pixels) into 32-bit BGRA rows, top row first. It returns
// null for truncated data, a bit depth outside the list below or a side over 8192. With icon set,
// the header height covers the colour rows and the mask rows together.
std::shared_ptr<win32::ImagePixels> win32::DecodeDib(const uint8_t* p, size_t size, bool icon) {
    if (size < sizeof(BITMAPINFOHEADER))
        return nullptr;
    BITMAPINFOHEADER h;
    memcpy(&h, p, sizeof(h));
    int w = h.biWidth;
    // Widened first: the most negative height has no positive counterpart in 32 bits.
    long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    // An icon of 32 by 32 carries a height of 64 in its header: 32 colour rows followed by 32 mask
    // rows.
    if (icon)
        height /= 2;
    bool topDown = h.biHeight < 0;
    int bpp = h.biBitCount;
    if (w <= 0 || height <= 0 || w > 8192 || height > 8192 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return nullptr;
    const int rows = static_cast<int>(height);
    // A count of 0 in the header means the full palette for depths up to 8, such as 16 colours for
    // 4 bits, and no palette for 24 and 32 bits.
    size_t colors = h.biClrUsed ? h.biClrUsed : (bpp <= 8 ? (1u << bpp) : 0);
    size_t at = h.biSize;
    // With BI_BITFIELDS three 4-byte colour masks follow the header. They are stepped over, and
    // the pixels are read in the same byte order as without them.
    if (h.biCompression == BI_BITFIELDS)
        at += 12;
    const uint8_t* palette = p + at;
    at += colors * 4;
    // Rows are padded to 4 bytes. A row of 5 pixels at 24 bits is 120 bits: (120 + 31) / 32 = 4
    // units, so 16 bytes instead of 15.
    size_t stride = static_cast<size_t>(((w * bpp + 31) / 32) * 4);
    if (at + stride * static_cast<size_t>(rows) > size)
        return nullptr;
    const uint8_t* bits = p + at;
    size_t maskStride = static_cast<size_t>(((w + 31) / 32) * 4);
    // The 1-bit mask follows the colour rows. If the data ends before a whole mask, the image is
    // still decoded, just without one.
    const uint8_t* mask =
        icon && at + stride * rows + maskStride * rows <= size ? bits + stride * rows : nullptr;
    auto img = std::make_shared<win32::ImagePixels>();
    img->width = w;
    img->height = rows;
    img->bgra.resize(static_cast<size_t>(w) * static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
        // A positive header height means the bottom row is stored first. With 32 rows, output row
        // 0 is then read from stored row 31.
        int src = topDown ? y : rows - 1 - y;
        const uint8_t* row = bits + static_cast<size_t>(src) * stride;
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0;
            if (bpp == 32) {
                memcpy(&v, row + x * 4, 4);
            } else if (bpp == 24) {
                v = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16) | 0xFF000000u;
            } else {
                // Palette indexes are packed from the high bits down: at 4 bits, pixel 0 is the
                // upper half of byte 0 and pixel 1 the lower half; at 1 bit, pixel 0 is bit 7.
                int index = 0;
                if (bpp == 8)
                    index = row[x];
                else if (bpp == 4)
                    index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
                else
                    index = (row[x / 8] >> (7 - (x & 7))) & 1;
                // An index beyond the palette leaves the pixel at 0, which is fully transparent,
                // and avoids a read past the colour table.
                if (static_cast<size_t>(index) < colors)
                    v = palette[index * 4] | (palette[index * 4 + 1] << 8) | (palette[index * 4 + 2] << 16) |
                        0xFF000000u;
            }
            // Images with 32 bits carry their own alpha, so the mask is applied only to the
            // others. A set mask bit clears the alpha and keeps the colour.
            if (mask && bpp != 32) {
                const uint8_t* mrow = mask + static_cast<size_t>(src) * maskStride;
                if ((mrow[x / 8] >> (7 - (x & 7))) & 1)
                    v &= 0x00FFFFFFu;
            }
            img->bgra[static_cast<size_t>(y * w + x)] = v;
        }
    }
    return img;
}

namespace {

using win32::DecodeDib;

// A PNG's size from its header; the pixels themselves are left to a renderer.
std::shared_ptr<win32::ImagePixels> PngPlaceholder(const uint8_t* p, size_t size) {
    if (size < 24 || memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0)
        return nullptr;
    // PNG stores numbers with the high byte first. A width with its top bit set becomes negative
    // and is refused by the range check below.
    auto be = [](const uint8_t* q) { return (q[0] << 24) | (q[1] << 16) | (q[2] << 8) | q[3]; };
    int w = be(p + 16), h = be(p + 20);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return nullptr;
    auto img = std::make_shared<win32::ImagePixels>();
    img->width = w;
    img->height = h;
    img->bgra.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    return img;
}

// Resizes by picking the nearest source pixel, without blending. A side of 0 or less keeps the
// source's size for that side only. If nothing changes, the source object itself is returned, and
// a null source comes back as null.
std::shared_ptr<const win32::ImagePixels> Scale(std::shared_ptr<win32::ImagePixels> src, int cx, int cy) {
    if (!src || ((cx <= 0 || cx == src->width) && (cy <= 0 || cy == src->height)))
        return src;
    int w = cx > 0 ? cx : src->width, h = cy > 0 ? cy : src->height;
    auto img = std::make_shared<win32::ImagePixels>();
    img->width = w;
    img->height = h;
    img->name = src->name;
    img->bgra.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Going from 32 to 16 pixels wide, output x = 5 takes source x = 5 * 32 / 16 = 10. The
    // division rounds down, so the index stays below the source size.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->bgra[static_cast<size_t>(y * w + x)] =
                src->bgra[static_cast<size_t>((y * src->height / h) * src->width + x * src->width / w)];
    return img;
}

#pragma pack(push, 2)
// The 6-byte head of an icon or cursor group, with count entries right behind it.
struct GroupDir {
    WORD reserved;
    WORD type;
    WORD count;
};
// Needs the 2-byte packing: its size is then 14, as in the resource. With natural alignment it
// would be 16, and each entry after the first would be read from the wrong place.
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// Gives a number the same text form that a "#101" name already has, so both spellings of one
// resource end up with the same label and the same cache key.
std::wstring ResourceLabel(LPCWSTR name) {
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    return name;
}

// A null instance and the main program's own handle give the same key, so they share cached
// images.
std::wstring ModuleKey(HINSTANCE h) {
    return std::to_wstring(reinterpret_cast<uintptr_t>(h ? h : GetModuleHandleW(nullptr)));
}

using IconGroup = std::vector<std::shared_ptr<const win32::ImagePixels>>;

// Every image of an icon group at its own size, decoded once per module and name (resources
// do not change while their module is loaded).
std::shared_ptr<const IconGroup> IconGroupImages(HINSTANCE inst, LPCWSTR name, const uint8_t* dir, size_t dirSize) {
    // This lock is held while DataOf takes the store lock. The order is therefore this one first;
    // taking it with the store lock held could deadlock.
    static std::mutex lock;
    static auto* cache = new std::map<std::wstring, std::shared_ptr<const IconGroup>>;
    const std::wstring key = ModuleKey(inst) + L"|" + ResourceLabel(name);
    std::lock_guard guard(lock);
    if (auto it = cache->find(key); it != cache->end())
        return it->second;
    auto group = std::make_shared<IconGroup>();
    // Zeroed, so a directory too short for its head has a count of 0 and yields an empty group.
    GroupDir head{};
    if (dirSize >= sizeof(head))
        memcpy(&head, dir, sizeof(head));
    // Stops at the declared count or at the last entry that fits in the data, whichever comes
    // first.
    for (size_t i = 0; i < head.count && sizeof(GroupDir) + (i + 1) * sizeof(GroupEntry) <= dirSize; ++i) {
        GroupEntry e{};
        memcpy(&e, dir + sizeof(GroupDir) + i * sizeof(GroupEntry), sizeof(e));
        auto [image, imageSize] = DataOf(inst, RT_ICON, MAKEINTRESOURCEW(e.id));
        if (!image)
            continue;
        // A PNG image has no pixels here (only its size): it is left out.
        auto pixels = DecodeDib(image, imageSize, true);
        if (!pixels)
            continue;
        pixels->name = ResourceLabel(name);
        group->push_back(std::move(pixels));
    }
    // The group is remembered even when it is empty, so images that fail to decode are not tried
    // again.
    cache->emplace(key, group);
    return group;
}

// Loads in two steps: the group resource lists the available sizes, then the chosen id leads to
// the image itself. The image is scaled to the requested size, and an icon also receives the
// images of its whole group.
HANDLE LoadIconResource(HINSTANCE inst, LPCWSTR name, bool icon, int cx, int cy, UINT flags) {
    auto [dir, dirSize] = DataOf(inst, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, name);
    if (!dir)
        return nullptr;
    // The system size fills in only the sides left at 0, and only with LR_DEFAULTSIZE. Without
    // that flag, 0 stays 0 and means the image's own size.
    if ((flags & LR_DEFAULTSIZE) || cx == 0 || cy == 0) {
        if (flags & LR_DEFAULTSIZE) {
            if (!cx)
                cx = GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR);
            if (!cy)
                cy = GetSystemMetrics(icon ? SM_CYICON : SM_CYCURSOR);
        }
    }
    int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(dir), icon, cx, cy, flags);
    if (id <= 0) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto [image, imageSize] = DataOf(inst, icon ? RT_ICON : RT_CURSOR, MAKEINTRESOURCEW(id));
    if (!image)
        return nullptr;
    const uint8_t* bits = image;
    size_t n = imageSize;
    POINT hotspot{};
    // These 4 bytes come before the DIB header, so they must be removed first or DecodeDib would
    // read them as the header size.
    if (!icon && n >= 4) {
        // A cursor image starts with its hot spot.
        WORD hx, hy;
        memcpy(&hx, bits, 2);
        memcpy(&hy, bits + 2, 2);
        hotspot = {hx, hy};
        bits += 4;
        n -= 4;
    }
    auto pixels = DecodeDib(bits, n, true);
    if (!pixels)
        pixels = PngPlaceholder(bits, n);
    if (!pixels) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    pixels->name = ResourceLabel(name);
    auto scaled = Scale(pixels, cx, cy);
    return win32::gdi::MakeIcon(scaled, icon, (flags & LR_SHARED) != 0, hotspot,
                                icon ? IconGroupImages(inst, name, dir, dirSize) : nullptr);
}

HANDLE LoadBitmapResource(HINSTANCE inst, LPCWSTR name, int cx, int cy, UINT flags) {
    auto [data, size] = DataOf(inst, RT_BITMAP, name);
    if (!data)
        return nullptr;
    auto pixels = DecodeDib(data, size, false);
    if (!pixels) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    pixels->name = ResourceLabel(name);
    auto scaled = Scale(pixels, cx, cy);
    HBITMAP h = win32::gdi::MakeBitmapFromPixels(scaled);
    // A DIB section gives callers access to its pixel memory, so the object gets its own copy, 4
    // bytes per pixel. The decoded rows start at the top, hence topDown.
    if (flags & LR_CREATEDIBSECTION) {
        if (auto b = win32::gdi::LookupAs<win32::gdi::BitmapObj>(h, win32::gdi::Kind::Bitmap)) {
            b->dib = true;
            b->topDown = true;
            b->bits.resize(scaled->bgra.size() * 4);
            memcpy(b->bits.data(), scaled->bgra.data(), b->bits.size());
        }
    }
    return h;
}

// Loads a .bmp, .ico or bare PNG from disk. The contents decide the decoder along with the
// requested type, and the file extension is not looked at.
HANDLE LoadImageFile(LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    std::string path;
    std::wstring wname = name;
    // A backslash anywhere or a colon in second place marks a Windows path, which is mapped. Any
    // other name, such as /tmp/a.bmp, is used directly as a POSIX path.
    if (wname.find(L'\\') != std::wstring::npos || (wname.size() > 1 && wname[1] == L':')) {
        if (win32::MapWindowsPath(wname, path) != ERROR_SUCCESS) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
    } else {
        path = win32::WideToUtf8(wname);
    }
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    std::shared_ptr<win32::ImagePixels> pixels;
    if (type == IMAGE_BITMAP && bytes.size() > sizeof(BITMAPFILEHEADER) && bytes[0] == 'B' &&
        bytes[1] == 'M') {
        // After its file header, a .bmp continues with the same layout as a bitmap resource, so
        // the same decoder serves both.
        pixels = DecodeDib(bytes.data() + sizeof(BITMAPFILEHEADER), bytes.size() - sizeof(BITMAPFILEHEADER),
                           false);
    } else if (type != IMAGE_BITMAP && bytes.size() > 6) {
        // An .ico file: a directory of 16-byte entries with file offsets.
        WORD count;
        memcpy(&count, bytes.data() + 4, 2);
        int best = -1, bestDiff = INT_MAX;
        int want = cx ? cx : GetSystemMetrics(SM_CXICON);
        // Picks the entry with the width nearest to the request, where a stored 0 means 256. The
        // bound keeps each 16-byte entry inside the file, and on a tie the earlier entry wins.
        for (int i = 0; i < count && 6 + 16 * (i + 1) <= static_cast<int>(bytes.size()); ++i) {
            int w = bytes[6 + 16 * i] ? bytes[6 + 16 * i] : 256;
            int diff = std::abs(w - want);
            if (diff < bestDiff) {
                best = i;
                bestDiff = diff;
            }
        }
        if (best >= 0) {
            DWORD size, offset;
            memcpy(&size, bytes.data() + 6 + 16 * best + 8, 4);
            memcpy(&offset, bytes.data() + 6 + 16 * best + 12, 4);
            // Widened before adding, so a large offset plus a large size cannot wrap round to a
            // small sum and pass the check.
            if (static_cast<size_t>(offset) + size <= bytes.size()) {
                pixels = DecodeDib(bytes.data() + offset, size, true);
                if (!pixels)
                    pixels = PngPlaceholder(bytes.data() + offset, size);
            }
        }
    }
    // Covers a file that is itself a PNG, whatever image type was asked for.
    if (!pixels && bytes.size() > 8)
        pixels = PngPlaceholder(bytes.data(), bytes.size());
    if (!pixels) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    pixels->name = L"file:" + wname;
    if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
        if (!cx)
            cx = GetSystemMetrics(SM_CXICON);
        if (!cy)
            cy = GetSystemMetrics(SM_CYICON);
    }
    auto scaled = Scale(pixels, cx, cy);
    if (type == IMAGE_BITMAP)
        return win32::gdi::MakeBitmapFromPixels(scaled);
    return win32::gdi::MakeIcon(scaled, type == IMAGE_ICON, false);
}

} // namespace

namespace win32 {

// Records where a module's compiled data lies; it is not checked or parsed until the first
// look-up. The pointer is kept, not the bytes, so the data must stay mapped. The owner is found
// from the address alone, and the result is true in every case.
bool RegisterModuleResources(const void* data, size_t size) {
    Dl_info info{};
    Registration r{data, size, std::string(), false};
    if (dladdr(data, &info)) {
        // The main program is recognised by its load address, so no path has to be compared for
        // it.
        r.main = reinterpret_cast<uintptr_t>(info.dli_fbase) == MainBase();
        if (!r.main && info.dli_fname)
            r.file = info.dli_fname;
    }
    auto& s = S();
    std::lock_guard guard(s.lock);
    s.registered.push_back(r);
    return true;
}

} // namespace win32

using namespace win32;

// The language is a WORD and so never negative, which means Find takes it as a real preference.
// Language 0 asks for a neutral entry first.
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    return reinterpret_cast<HRSRC>(const_cast<Entry*>(Find(hModule, lpType, lpName, wLanguage)));
}

// Name comes before type here, the reverse of FindResourceExW and of Find. Swapping them would
// compile without a warning, since both are LPCWSTR.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    return reinterpret_cast<HRSRC>(const_cast<Entry*>(Find(hModule, lpType, lpName, -1)));
}

// The module argument is not needed because the entry knows its blob. The result points straight
// into the resource bytes; nothing is copied, so there is nothing to free.
HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* e = reinterpret_cast<const Entry*>(hResInfo);
    return const_cast<uint8_t*>(e->blob->data + e->offset);
}

// LoadResource already returns the address of the bytes, so the handle is the pointer.
LPVOID LockResource(HGLOBAL hResData) {
    return hResData;
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const Entry*>(hResInfo)->size;
}

BOOL FreeResource(HGLOBAL) {
    return FALSE; // as on Windows: resources live as long as their module
}

// Strings are stored in blocks of 16. Id 1234 is in block (1234 >> 4) + 1 = 78, at place 1234 & 15
// = 2. A missing string returns 0, and the buffer is emptied if it has room.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto [block, size] = DataOf(hInstance, RT_STRING, MAKEINTRESOURCEW((uID >> 4) + 1));
    std::u16string text;
    bool found = false;
    if (block) {
        size_t at = 0;
        // Each string is a length in UTF-16 units followed by that many units, without a
        // terminator. The only way to a given place is to step over the ones before it.
        for (UINT i = 0; i < 16 && at + 2 <= size; ++i) {
            WORD len;
            memcpy(&len, block + at, 2);
            at += 2;
            if (i == (uID & 15)) {
                if (at + len * 2u <= size) {
                    text.resize(len);
                    memcpy(text.data(), block + at, len * 2u);
                    // A length of 0 marks an unused place in the block, so it is reported as not
                    // found.
                    found = len > 0;
                }
                break;
            }
            at += len * 2u;
        }
    }
    if (!found) {
        if (cchBufferMax > 0)
            lpBuffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::wstring wide = Utf16ToWide(text);
    // With a buffer size of 0, lpBuffer is really the address of a pointer, which is set to
    // read-only text. Repeated calls for the same string give the same pointer.
    if (cchBufferMax == 0) {
        auto& s = S();
        std::lock_guard guard(s.lock);
        auto& slot = s.strings[{block, uID}];
        if (!slot)
            slot = new std::wstring(wide); // read-only for the module's life
        *reinterpret_cast<LPCWSTR*>(lpBuffer) = slot->c_str();
        return static_cast<int>(slot->size());
    }
    // One place is kept for the terminator: a 10-character string in a buffer of 5 copies 4
    // characters and returns 4.
    int n = std::min(static_cast<int>(wide.size()), cchBufferMax - 1);
    wmemcpy(lpBuffer, wide.c_str(), static_cast<size_t>(n));
    lpBuffer[n] = 0;
    return n;
}

// Returns the id of the best image in a group, or 0 if the directory has no usable head. The
// lowest score wins, and the first entry wins a tie. A desired side of 0 is left out of the
// comparison.
int LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL, int cxDesired, int cyDesired, UINT) {
    if (!presbits)
        return 0;
    GroupDir dir;
    memcpy(&dir, presbits, sizeof(dir));
    if (dir.reserved != 0 || !dir.count)
        return 0;
    int best = 0;
    long bestScore = LONG_MAX;
    for (int i = 0; i < dir.count; ++i) {
        GroupEntry e;
        memcpy(&e, presbits + sizeof(GroupDir) + i * sizeof(GroupEntry), sizeof(e));
        int w = e.width ? e.width : 256, h = e.height ? e.height : 256;
        if (!cxDesired && !cyDesired)
            return e.id; // no size asked: the first image, at its own size
        // The closest size wins; a larger image (scaled down) beats a smaller one (scaled up).
        long dw = w - (cxDesired ? cxDesired : w), dh = h - (cyDesired ? cyDesired : h);
        // For a wish of 32 by 32, a 48 image scores 32 * 2 = 64 and a 16 image 32 * 2 + 1 = 65, so
        // the larger one wins at equal distance.
        long score = std::abs(dw) + std::abs(dh);
        score = score * 2 + ((dw < 0 || dh < 0) ? 1 : 0);
        // Colour depth adds 1 to 64 and cannot outweigh a difference in size. Between equal sizes,
        // 32 bits adds 32 and 4 bits adds 60, so the deeper image wins.
        score = score * 64 + (64 - std::min<long>(e.bitCount, 63));
        if (score < bestScore) {
            bestScore = score;
            best = e.id;
        }
    }
    return best;
}

// Does the decoding half of LoadIconResource on bytes the caller already has: hot spot, DIB, PNG
// as fallback, then scaling. There is no group to choose from, and a desired size of 0 keeps the
// image's own size.
HICON CreateIconFromResourceEx(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD, int cxDesired,
                               int cyDesired, UINT Flags) {
    if (!presbits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint8_t* bits = presbits;
    size_t n = dwResSize;
    POINT hotspot{};
    if (!fIcon && n >= 4) {
        WORD hx, hy;
        memcpy(&hx, bits, 2);
        memcpy(&hy, bits + 2, 2);
        hotspot = {hx, hy};
        bits += 4;
        n -= 4;
    }
    auto pixels = DecodeDib(bits, n, true);
    if (!pixels)
        pixels = PngPlaceholder(bits, n);
    if (!pixels) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return gdi::MakeIcon(Scale(pixels, cxDesired, cyDesired), fIcon != FALSE, (Flags & LR_SHARED) != 0,
                         hotspot);
}

// Sends the request on in a fixed order: file, system image, shared image, resource. File loads
// return before the shared table is reached, so LR_SHARED does not make them shared.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (fuLoad & LR_LOADFROMFILE)
        return LoadImageFile(name, type, cx, cy, fuLoad);
    // A number without a module names one of the system's own icons or cursors. Bitmaps are
    // excluded and are looked up in the main program.
    if (!hInst && IS_INTRESOURCE(name) && type != IMAGE_BITMAP)
        return gdi::SystemImage(name, type == IMAGE_CURSOR);
    std::wstring key;
    if (fuLoad & LR_SHARED) {
        // The default size is the system's at this resolution: a shared image of another
        // resolution's default size is another image.
        int kx = cx, ky = cy;
        if ((fuLoad & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
            if (!kx)
                kx = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CXCURSOR : SM_CXICON);
            if (!ky)
                ky = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CYCURSOR : SM_CYICON);
        }
        // The key uses the resolved size, so where the default is 32, a default-size request and
        // an explicit 32x32 one find the same image.
        key = ModuleKey(hInst) + L"|" + std::to_wstring(type) + L"|" + ResourceLabel(name) + L"|" +
              std::to_wstring(kx) + L"x" + std::to_wstring(ky);
        // The lock is released at the end of this block. It must not be held during the load
        // below, because DataOf takes it again.
        auto& s = S();
        std::lock_guard guard(s.lock);
        auto it = s.shared.find(key);
        if (it != s.shared.end())
            return it->second;
    }
    HANDLE h = nullptr;
    switch (type) {
    case IMAGE_ICON:
    case IMAGE_CURSOR:
        h = LoadIconResource(hInst, name, type == IMAGE_ICON, cx, cy, fuLoad);
        break;
    case IMAGE_BITMAP:
        h = LoadBitmapResource(hInst, name, cx, cy, fuLoad);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Failures are not remembered, so a later call tries the load again.
    if (h && (fuLoad & LR_SHARED)) {
        auto& s = S();
        std::lock_guard guard(s.lock);
        s.shared[key] = h;
    }
    return h;
}

// Because of LR_SHARED, repeated calls at the same system size return the same handle.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    return static_cast<HICON>(
        LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    return static_cast<HCURSOR>(
        LoadImageW(hInstance, lpCursorName, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// No flags are passed, so each call creates a new bitmap at its own size, and the caller has to
// delete it.
HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
    return static_cast<HBITMAP>(LoadImageW(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, 0));
}

HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
    auto [data, size] = DataOf(hInstance, RT_MENU, lpMenuName);
    if (!data)
        return nullptr;
    return LoadMenuIndirectW(data);
}

// ---- the version record ----

namespace {

// One block of a VS_VERSIONINFO tree: its key, its value and its children.
struct VersionBlock {
    const uint8_t* start = nullptr;
    WORD length = 0;
    // Counted in UTF-16 units when type is 1 and in bytes otherwise; ReadBlock makes the
    // distinction when it looks for the children.
    WORD valueLength = 0;
    WORD type = 0;
    std::wstring key;
    const uint8_t* value = nullptr;
    const uint8_t* children = nullptr;
    const uint8_t* end = nullptr;
};

// Reads one block at p without going past limit and fills b with pointers into the same bytes, so
// b is valid only as long as they are. False means the block is cut short or its length is
// impossible.
bool ReadBlock(const uint8_t* p, const uint8_t* limit, VersionBlock& b) {
    if (p + 6 > limit)
        return false;
    b.start = p;
    memcpy(&b.length, p, 2);
    memcpy(&b.valueLength, p + 2, 2);
    memcpy(&b.type, p + 4, 2);
    // A length below the 6-byte head is refused. This also guarantees that loops over siblings
    // move forward with each block.
    if (b.length < 6 || p + b.length > limit)
        return false;
    b.end = p + b.length;
    const uint8_t* q = p + 6;
    std::u16string key;
    while (q + 2 <= b.end) {
        char16_t c;
        memcpy(&c, q, 2);
        q += 2;
        if (!c)
            break;
        key += c;
    }
    b.key = Utf16ToWide(key);
    // Padding counts from the start of the block, not from the memory address. In a root block,
    // the key VS_VERSION_INFO ends at 6 + 32 = 38, so the value starts at 40.
    auto align = [&](const uint8_t* x) { return p + ((x - p + 3) & ~3); };
    q = align(q);
    b.value = q;
    size_t valueBytes = b.type == 1 ? b.valueLength * 2u : b.valueLength;
    // The value is cut off at the end of the block. Rounding up may still go a few bytes beyond
    // it, which is why users test children against end before reading.
    b.children = align(std::min(q + valueBytes, b.end));
    return true;
}

// Links a text value to its wide copy. Both offsets count from the start of the caller's buffer,
// so the table remains valid if the buffer is copied elsewhere.
struct WideEntry {
    uint32_t rawOffset;
    uint32_t wideOffset;
};
constexpr uint32_t kWideMagic = 0x57565654; // "TVVW"

// Walks the tree depth first and lists each text value with its offset in the record, the key by
// which VerQueryValueW finds the copy. Blocks with no value are not listed.
void CollectStrings(const uint8_t* base, const VersionBlock& b,
                    std::vector<std::pair<uint32_t, std::wstring>>& out) {
    if (b.type == 1 && b.valueLength) {
        std::u16string v;
        // Stops at a NUL, at the declared length or at the end of the block, so a value without a
        // terminator stays within bounds.
        for (const uint8_t* q = b.value; q + 2 <= b.end && v.size() < b.valueLength; q += 2) {
            char16_t c;
            memcpy(&c, q, 2);
            if (!c)
                break;
            v += c;
        }
        out.push_back({static_cast<uint32_t>(b.value - base), Utf16ToWide(v)});
    }
    for (const uint8_t* c = b.children; c < b.end;) {
        VersionBlock child;
        // A damaged block ends the walk at this level, because its length is what would lead to
        // the next one. Strings found so far are kept.
        if (!ReadBlock(c, b.end, child))
            break;
        CollectStrings(base, child, out);
        c = b.start + ((child.end - b.start + 3) & ~3);
    }
}

// Finds the raw version record for a file name. A loaded module answers from its own resources;
// otherwise the file is read without loading it. The returned pointer is not a copy and belongs to
// the store or the module.
bool VersionData(LPCWSTR file, const uint8_t*& data, size_t& size) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A module of this process by its Windows name, else the file itself.
    std::wstring wanted = file;
    HMODULE module = nullptr;
    {
        auto slash = wanted.find_last_of(L"\\/");
        std::wstring base = slash == std::wstring::npos ? wanted : wanted.substr(slash + 1);
        wchar_t path[MAX_PATH * 4];
        // The second candidate is found by base name alone, so its full name is compared below. A
        // module of the same name from another directory does not match, and the file itself is
        // read.
        HMODULE candidates[2] = {GetModuleHandleW(nullptr), GetModuleHandleW(base.c_str())};
        for (HMODULE m : candidates) {
            if (!m)
                continue;
            DWORD n = GetModuleFileNameW(m, path, static_cast<DWORD>(std::size(path)));
            if (n && EqualsNoCase(std::wstring_view(path, n), wanted)) {
                module = m;
                break;
            }
        }
    }
    if (module) {
        auto r = DataOf(module, RT_VERSION, MAKEINTRESOURCEW(1));
        data = r.first;
        size = r.second;
    } else {
        std::string posix;
        if (MapWindowsPath(wanted, posix) != ERROR_SUCCESS) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        {
            // The lock covers the file's index while it is scanned. The bytes may be used after it
            // is released, because FileBlobLocked keeps them.
            auto& s = S();
            std::lock_guard guard(s.lock);
            Blob* b = FileBlobLocked(posix);
            if (!b) {
                // Tells a file that exists but has no resources from one that is not there.
                struct stat st;
                SetLastError(stat(posix.c_str(), &st) == 0 ? ERROR_RESOURCE_DATA_NOT_FOUND
                                                           : ERROR_FILE_NOT_FOUND);
                return false;
            }
            data = nullptr;
            // Takes the first entry of numeric type 16 whatever its name or language, whereas the
            // module branch asks for name 1.
            for (auto& e : *b->entries)
                if (!(e.type & kNameFlag) && e.type == 16) {
                    data = b->data + e.offset;
                    size = e.size;
                    break;
                }
        }
    }
    if (!data) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

// Must add up the same layout that GetFileVersionInfoW builds. A record of 100 bytes with the
// single text "1.0" takes 104 for the padded record, 8 + 8 for the table and 4 * 4 for the copy
// with 4-byte wide characters: 136 in all.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle)
        *lpdwHandle = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!VersionData(lptstrFilename, data, size))
        return 0;
    VersionBlock root;
    if (!ReadBlock(data, data + size, root)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::vector<std::pair<uint32_t, std::wstring>> strings;
    CollectStrings(data, root, strings);
    size_t total = (size + 7) & ~size_t{7};
    total += 8 + strings.size() * sizeof(WideEntry);
    for (auto& s : strings)
        total += (s.second.size() + 1) * sizeof(wchar_t);
    return static_cast<DWORD>(total);
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!lpData || !VersionData(lptstrFilename, data, size))
        return FALSE;
    VersionBlock root;
    if (!ReadBlock(data, data + size, root)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::vector<std::pair<uint32_t, std::wstring>> strings;
    CollectStrings(data, root, strings);
    // The raw record, then a table from each text value to its wide copy, then the copies.
    std::vector<uint8_t> out((size + 7) & ~size_t{7}, 0);
    memcpy(out.data(), data, size);
    size_t table = out.size();
    out.resize(table + 8 + strings.size() * sizeof(WideEntry));
    uint32_t magic = kWideMagic, count = static_cast<uint32_t>(strings.size());
    memcpy(out.data() + table, &magic, 4);
    memcpy(out.data() + table + 4, &count, 4);
    for (size_t i = 0; i < strings.size(); ++i) {
        // The current end of the buffer is where this copy will go, so its offset must be taken
        // before the resize below.
        WideEntry e{strings[i].first, static_cast<uint32_t>(out.size())};
        memcpy(out.data() + table + 8 + i * sizeof(WideEntry), &e, sizeof(e));
        size_t bytes = (strings[i].second.size() + 1) * sizeof(wchar_t);
        size_t at = out.size();
        out.resize(at + bytes);
        memcpy(out.data() + at, strings[i].second.c_str(), bytes);
    }
    // Windows fills what fits.
    memcpy(lpData, out.data(), std::min<size_t>(dwLen, out.size()));
    // A short buffer still receives the beginning of the result, but the call fails.
    if (dwLen < out.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

// Follows a path such as \StringFileInfo\040904B0\FileVersion down the tree, one key per step and
// without regard to case. The path "\" has no parts and yields the root's own value. Record data
// and text both come back as pointers into pBlock, so they live only as long as that buffer.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* base = static_cast<const uint8_t*>(pBlock);
    WORD length;
    memcpy(&length, base, 2);
    VersionBlock cur;
    if (!ReadBlock(base, base + length, cur)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::wstring path = lpSubBlock;
    size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == L'\\')
            ++pos;
        if (pos >= path.size())
            break;
        size_t next = path.find(L'\\', pos);
        std::wstring part = path.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
        pos = next == std::wstring::npos ? path.size() : next;
        bool found = false;
        for (const uint8_t* c = cur.children; c < cur.end;) {
            VersionBlock child;
            if (!ReadBlock(c, cur.end, child))
                break;
            if (EqualsNoCase(child.key, part)) {
                cur = child;
                found = true;
                break;
            }
            // The next sibling starts at a multiple of 4 from the parent's start, the same rule
            // CollectStrings uses.
            c = cur.start + ((child.end - cur.start + 3) & ~3);
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            if (puLen)
                *puLen = 0;
            return FALSE;
        }
    }
    if (cur.type == 1) {
        // Text values come back as wide text from the table after the raw record.
        uint32_t raw = static_cast<uint32_t>(cur.value - base);
        size_t table = (static_cast<size_t>(length) + 7) & ~size_t{7};
        uint32_t magic, count;
        memcpy(&magic, base + table, 4);
        memcpy(&count, base + table + 4, 4);
        if (magic == kWideMagic) {
            for (uint32_t i = 0; i < count; ++i) {
                WideEntry e;
                memcpy(&e, base + table + 8 + i * sizeof(WideEntry), sizeof(e));
                // The raw offset is the key: it was computed from the start of the same record in
                // CollectStrings, so equal offsets mean the same value.
                if (e.rawOffset == raw) {
                    auto* text = reinterpret_cast<LPWSTR>(const_cast<uint8_t*>(base) + e.wideOffset);
                    *lplpBuffer = text;
                    if (puLen)
                        *puLen = static_cast<UINT>(wcslen(text) + 1);
                    return TRUE;
                }
            }
        }
        // Reached when the text has no wide copy, for example a block such as StringFileInfo that
        // holds only children. The caller gets an empty text, and the result is FALSE if the block
        // declares no value.
        static wchar_t empty[1] = {0};
        *lplpBuffer = empty;
        if (puLen)
            *puLen = 0;
        return cur.valueLength != 0;
    }
    *lplpBuffer = const_cast<uint8_t*>(cur.value);
    if (puLen)
        *puLen = cur.valueLength;
    return cur.valueLength != 0;
}
