// The replay of a program's transfers by curl, for the benchmarks that compare a whole
// sync with the same requests sent by the curl command-line tool: the transfer requests of
// the emulator's journal, their curl arguments (the session id, upload ids and file bodies
// made anew), and one timed curl run to a second emulator, as many side by side as the
// program had transfers in flight at once.
#pragma once

#include "CurlReplay.h"
#include "NRXTransferFrame.h"
#include "NasEmulator.h"
#include "TransferBench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace transferbench {

// Polls `done` every 100 ms for at most `seconds`.
template <typename F> inline bool WaitFor(F done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// How many files of `size` bytes a folder holds (below it, any depth).
inline int FilesOfSize(const std::string& folder, int64_t size) {
    int n = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::end(it); it.increment(error))
        if (it->is_regular_file(error) && static_cast<int64_t>(it->file_size(error)) == size)
            ++n;
    return n;
}

inline bool IsTransfer(const telvatest::NasJournalEntry& e) {
    return e.outcome == "served" && (e.func == "upload" || e.func == "upload_and_move" ||
                                     e.func == "download" || e.func == "chunked_upload");
}

// The transfer requests of the journal after `from` (its count of entries before the phase).
inline std::vector<telvatest::NasJournalEntry> Transfers(const std::vector<telvatest::NasJournalEntry>& all,
                                                         size_t from) {
    std::vector<telvatest::NasJournalEntry> out;
    for (size_t i = from; i < all.size(); ++i)
        if (IsTransfer(all[i]))
            out.push_back(all[i]);
    return out;
}

// The most connections in use at once, a connection in use from its first transfer to its
// last (in the journal's order). A count of every connection seen would take one closed and
// opened again as two side by side; this count still exceeds the transfers in flight when
// jobs take connections from a pool in turn (see TransfersInFlight).
inline int Connections(const std::vector<telvatest::NasJournalEntry>& transfers) {
    std::map<std::string, std::pair<size_t, size_t>> spans; // client -> first and last transfer
    for (size_t i = 0; i < transfers.size(); ++i) {
        const auto [at, added] = spans.try_emplace(transfers[i].client, i, i);
        if (!added)
            at->second.second = i;
    }
    std::vector<int> change(transfers.size() + 1, 0);
    for (const auto& [client, span] : spans) {
        ++change[span.first];
        --change[span.second + 1];
    }
    int open = 0, most = 1;
    for (const int step : change)
        most = std::max(most, open += step);
    return most;
}

// The transfers the program had in flight at once, from their request lines to their
// replies as the emulator saw them: the most at any moment, and the seconds spent at each
// count (index: the count) from the first request line to the last reply. A transfer whose
// reply had not gone when the journal was read counts as ended when it started; one ending
// when another starts is not beside it.
struct InFlight {
    int most = 0;
    std::vector<double> seconds;
};

inline InFlight TransfersInFlight(const std::vector<telvatest::NasJournalEntry>& transfers) {
    std::map<double, int> change; // a moment -> the transfers started less those ended then
    for (const auto& e : transfers) {
        ++change[e.started];
        --change[std::max(e.started, e.ended)];
    }
    InFlight out;
    int open = 0;
    for (auto it = change.begin(); it != change.end(); ++it) {
        open += it->second;
        out.most = std::max(out.most, open);
        if (out.seconds.size() <= static_cast<size_t>(open))
            out.seconds.resize(static_cast<size_t>(open) + 1, 0.0);
        if (const auto next = std::next(it); next != change.end())
            out.seconds[static_cast<size_t>(open)] += next->first - it->first;
    }
    return out;
}

// How many connections the transfers came on, one closed and opened again counting twice.
inline int ConnectionsSeen(const std::vector<telvatest::NasJournalEntry>& transfers) {
    std::set<std::string> clients;
    for (const auto& e : transfers)
        clients.insert(e.client);
    return static_cast<int>(clients.size());
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A slice of a file between two texts, into another file.
inline bool Body(const std::string& from, int64_t offset, int64_t length, const std::string& before,
                 const std::string& after, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    in.seekg(offset);
    out << before;
    std::vector<char> block(1 << 20);
    while (length > 0 && in) {
        in.read(block.data(), static_cast<std::streamsize>(std::min<int64_t>(length, block.size())));
        out.write(block.data(), in.gcount());
        length -= in.gcount();
    }
    out << after;
    return length == 0 && static_cast<bool>(out);
}

// The replay: the second emulator, curl's arguments for a phase, and its run.
struct Replay {
    telvatest::NasEmulator nas;
    std::string folder; // bodies and replies
    std::string sid;
    std::map<std::string, std::string> files; // a file name -> the file it came from
    int next = 0;
    bool https = true; // the program's requests went over HTTPS (else plain HTTP)

    std::string Url(const std::string& target) const {
        return https ? nas.HttpsUrl(target) : nas.HttpUrl(target);
    }
    // curl's options for the emulator's certificate.
    std::vector<std::string> Trust() const {
        return https ? std::vector<std::string>{"--cacert", nas.Certificates().caFile}
                     : std::vector<std::string>{};
    }

    // One request's curl arguments (empty on failure).
    std::vector<std::string> Request(const telvatest::NasJournalEntry& e,
                                     const std::map<std::string, std::string>& ids) {
        const std::string theirs = !e.Query("sid").empty() ? e.Query("sid") : e.Form("sid");
        std::string target = Replace(e.target, theirs, sid);
        std::string form = Replace(e.rawForm, theirs, sid);
        for (const auto& [old, now] : ids) {
            target = Replace(target, old, now);
            form = Replace(form, old, now);
        }
        const std::string n = std::to_string(++next);
        std::vector<std::string> args = Trust();
        args.insert(args.end(), {"-o", folder + "/reply-" + n});
        if (!e.parts.empty()) {
            std::string name, closing;
            long length = 0;
            for (const auto& part : e.parts) {
                if (!part.filename.empty()) {
                    name = part.filename;
                    length = part.length;
                }
                if (part.filename.empty() && part.value == "Submit Query")
                    closing = part.name;
            }
            const auto source = files.find(name);
            const int64_t offset = e.Query("offset").empty() ? 0 : std::atoll(e.Query("offset").c_str());
            const std::string body = folder + "/body-" + n;
            if (source == files.end() || !Body(source->second, offset, length, NRXFileFormLeading(name),
                                               NRXFileFormClosing(closing.c_str()), body))
                return {};
            args.insert(args.end(),
                        {"-X", "POST", "-H", "Content-Type: " + e.Header("Content-Type"), "-T", body});
        } else if (e.method == "POST") {
            args.insert(args.end(),
                        {"-H", "Content-Type: " + e.Header("Content-Type"), "--data-binary", form});
        }
        args.push_back(Url(target));
        return args;
    }

    // The phase's transfers by curl, `parallel` side by side: its seconds, or a negative value.
    double Run(const std::vector<telvatest::NasJournalEntry>& transfers, int parallel) {
        // A chunked upload goes on under the id its start gave; the replay starts its own.
        std::map<std::string, std::string> ids;
        for (const auto& e : transfers) {
            const std::string id = e.Query("upload_id").empty() ? e.Form("upload_id") : e.Query("upload_id");
            if (e.func != "chunked_upload" || id.empty() || ids.count(id))
                continue;
            const std::string reply = folder + "/start-" + std::to_string(ids.size());
            const std::string root =
                e.Query("upload_root_dir").empty() ? "/home/.Telva" : e.Query("upload_root_dir");
            std::vector<std::string> start = {"curl", "-sS"};
            const std::vector<std::string> trust = Trust();
            start.insert(start.end(), trust.begin(), trust.end());
            start.insert(start.end(), {"-o", reply,
                                       Url("/cgi-bin/telva/telvasrv.cgi?func=start_chunked_upload&sid=" +
                                           sid + "&upload_root_dir=" + root)});
            transferbench::Run(start, "/dev/null");
            std::ifstream in(reply);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = text.find("\"upload_id\": \"");
            if (at == std::string::npos)
                return -1;
            ids[id] = text.substr(at + 14, text.find('"', at + 14) - at - 14);
        }
        std::vector<std::string> args = {"curl", "-sS"};
        if (parallel > 1)
            args.insert(args.end(), {"-Z", "--parallel-max", std::to_string(parallel)});
        for (size_t i = 0; i < transfers.size(); ++i) {
            std::vector<std::string> one = Request(transfers[i], ids);
            if (one.empty())
                return -1;
            if (i > 0)
                args.push_back("--next");
            args.insert(args.end(), one.begin(), one.end());
        }
        return transferbench::TimedCurl(nas, args);
    }
};

// The bench's folder goes whatever way the bench ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { transferbench::Run({"rm", "-rf", path}, "/dev/null"); }
};

inline void Index(const std::string& folder, std::map<std::string, std::string>& files) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::end(it); it.increment(error))
        if (it->is_regular_file(error))
            files[it->path().filename().string()] = it->path().string();
}

} // namespace transferbench
