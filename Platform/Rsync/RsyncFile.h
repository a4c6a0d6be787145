// Signatures, deltas and patches of whole files in librsync's format, the format the NAS's
// versioning functions compute and take: a signature describes a basis file block by
// block; a delta turns that basis into a new file; a patch applies a delta to the basis.
//
// Paths are POSIX paths (UTF-8). Each call reads and writes its files as streams, never a
// whole file in memory. A false result leaves the reason in *pError (when given) and may
// leave a partial output file, which the caller removes.
#pragma once

#include <cstdint>
#include <string>

// The block length and strong-sum length librsync recommends for a basis of this size,
// with its recommended signature kind; every signature here is made with them.
struct RsyncSignatureArgs {
    uint32_t magic = 0;
    size_t blockLength = 0;
    size_t strongLength = 0;
};
bool RsyncRecommendedArgs(int64_t basisSize, RsyncSignatureArgs& args, std::string* pError = nullptr);

// The signature of `basis` into `signature`.
bool RsyncSignatureFile(const std::string& basis, const std::string& signature,
                        std::string* pError = nullptr);
// The delta that makes `newFile` from the basis `signature` describes, into `delta`.
bool RsyncDeltaFile(const std::string& signature, const std::string& newFile, const std::string& delta,
                    std::string* pError = nullptr);
// `basis` with `delta` applied, into `output` (which must be another file than the basis).
bool RsyncPatchFile(const std::string& basis, const std::string& delta, const std::string& output,
                    std::string* pError = nullptr);
