#include "RsyncFile.h"

#include <librsync.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool Fail(std::string* pError, const std::string& why) {
    if (pError)
        *pError = why;
    return false;
}

bool Open(const std::string& path, const char* mode, File& out, std::string* pError) {
    out.reset(fopen(path.c_str(), mode));
    return out ? true : Fail(pError, path + ": " + strerror(errno));
}

// An output is only good once everything reached the file.
bool Finish(File& out, const std::string& path, std::string* pError) {
    FILE* f = out.release();
    const bool written = !ferror(f);
    const bool closed = fclose(f) == 0;
    return written && closed ? true : Fail(pError, path + ": not written: " + strerror(errno));
}

bool Done(rs_result rc, const char* what, std::string* pError) {
    return rc == RS_DONE ? true : Fail(pError, std::string(what) + ": " + rs_strerror(rc));
}

} // namespace

bool RsyncRecommendedArgs(int64_t basisSize, RsyncSignatureArgs& args, std::string* pError) {
    rs_magic_number magic = static_cast<rs_magic_number>(0);
    size_t block = 0;
    size_t strong = 0;
    if (!Done(rs_sig_args(basisSize, &magic, &block, &strong), "signature arguments", pError))
        return false;
    args.magic = static_cast<uint32_t>(magic);
    args.blockLength = block;
    args.strongLength = strong;
    return true;
}

bool RsyncSignatureFile(const std::string& basis, const std::string& signature, std::string* pError) {
    File in, out;
    if (!Open(basis, "rb", in, pError))
        return false;
    struct stat st {};
    if (fstat(fileno(in.get()), &st) != 0)
        return Fail(pError, basis + ": " + strerror(errno));
    RsyncSignatureArgs args;
    if (!RsyncRecommendedArgs(static_cast<int64_t>(st.st_size), args, pError) ||
        !Open(signature, "wb", out, pError))
        return false;
    const rs_result rc = rs_sig_file(in.get(), out.get(), args.blockLength, args.strongLength,
                                     static_cast<rs_magic_number>(args.magic), nullptr);
    return Done(rc, "signature", pError) && Finish(out, signature, pError);
}

bool RsyncDeltaFile(const std::string& signature, const std::string& newFile, const std::string& delta,
                    std::string* pError) {
    File sigIn, in, out;
    if (!Open(signature, "rb", sigIn, pError) || !Open(newFile, "rb", in, pError))
        return false;
    rs_signature_t* sums = nullptr;
    rs_result rc = rs_loadsig_file(sigIn.get(), &sums, nullptr);
    std::unique_ptr<rs_signature_t, void (*)(rs_signature_t*)> held(sums, &rs_free_sumset);
    if (!Done(rc, "signature", pError) || !Done(rs_build_hash_table(sums), "signature table", pError) ||
        !Open(delta, "wb", out, pError))
        return false;
    rc = rs_delta_file(sums, in.get(), out.get(), nullptr);
    return Done(rc, "delta", pError) && Finish(out, delta, pError);
}

bool RsyncPatchFile(const std::string& basis, const std::string& delta, const std::string& output,
                    std::string* pError) {
    // Writing over the basis while it is read would corrupt both.
    struct stat a {
    }, b{};
    if (stat(basis.c_str(), &a) == 0 && stat(output.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return Fail(pError, output + ": is the basis itself");
    File base, in, out;
    if (!Open(basis, "rb", base, pError) || !Open(delta, "rb", in, pError) ||
        !Open(output, "wb", out, pError))
        return false;
    const rs_result rc = rs_patch_file(base.get(), in.get(), out.get(), nullptr);
    return Done(rc, "patch", pError) && Finish(out, output, pError);
}
