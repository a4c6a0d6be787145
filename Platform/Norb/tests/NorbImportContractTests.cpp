// The import calls' contract, held by the engine and by its scripted fake alike: the EXIF
// dates of a picture, dropping a tree's sign-in, and the import jobs (counting, copies into
// one folder, camera copies that never replace a file). Local trees on both sides.
#include "NorbJobSupport.h"
#include "NorbTestSupport.h"

#include "PictureBytes.h"

#include <sys/stat.h>

using norbtest::EngineTest;
using norbtest::JobBlocks;
using norbtest::JobRecorder;
using norbtest::JobStep;

namespace {

constexpr DWORD kCountJob = 0x10205;
constexpr DWORD kCopyJob = 0x209;
// The camera value is the copy value plus one bit (0x209 + 0x40000 = 0x40209). The tests below
// hold the two apart by that bit alone: the plain copy replaces a file of the same name, the
// camera copy never does.
constexpr DWORD kCameraJob = 0x40209;

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Each test gets a filled card tree as the source and an empty pair tree as the destination. The
// expected lists, counts and byte totals below follow from what SetUp puts on the card, so a file
// added there changes them.
class NorbImport : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeDir("card");
        MakeDir("pair");
        card = Tree("card");
        pair = Tree("pair");
        // What a camera leaves on its card: pictures below DCIM, a file at the top, the
        // reader's marker, a folder of its own and one that is not a picture.
        Put("card/DCIM/100PHOTO/IMG_0001.JPG",
            Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x204060), "2019:05:01 10:20:30",
                                           "2019:06:01 08:00:00")));
        // Has no date block, so the EXIF test can ask for the dates of a real JPEG that holds
        // none.
        Put("card/DCIM/100PHOTO/IMG_0002.JPG", Bytes(telvatest::MakeJpeg(8, 8, 0x604020)));
        // The counting test adds these 3000 bytes as a plain number; keep the two in step.
        Put("card/DCIM/100PHOTO/VID_0003.MP4", std::string(3000, 'v'));
        Put("card/DCIM/.thumbs/t.jpg", "thumb");
        Put("card/DCIM/a.txt", "notes");
        // Lies above DCIM, where the jobs start, so it must not turn up in any report or copy.
        Put("card/top.jpg", "at the top");
    }

    void Put(const std::string& rel, const std::string& bytes) {
        // Makes each parent in turn: for "card/DCIM/a.txt" first "card", then "card/DCIM". The
        // result of mkdir is ignored because a parent is often there already from an earlier file.
        for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
            ::mkdir(P(rel.substr(0, at)).c_str(), 0755);
        EngineTest::Put(rel, bytes);
    }

    // Slot 0 is the source and slot 2 the destination. The tree handles are fixed, so "from" has
    // to lie in the card tree and "to" in the pair tree. The destination folder is not made here:
    // the counting test relies on its absence.
    JobBlocks Blocks(const std::string& from = "card/DCIM", const std::string& to = "pair/Camera Uploads") {
        JobBlocks b;
        b.path[0] = W(from);
        b.tree[0] = card;
        b.path[2] = W(to);
        b.tree[2] = pair;
        return b;
    }

    // The text after the last backslash, or the whole path when there is none. A path that ends in
    // a backslash gives an empty name, which is why PickPictures checks for that before it looks
    // at the first character.
    static std::wstring Leaf(const std::wstring& path) {
        const size_t cut = path.find_last_of(L'\\');
        return cut == std::wstring::npos ? path : path.substr(cut + 1);
    }

    // The program's picks: folders whose name starts with a dot and files that are no
    // pictures or videos are left out.
    static void PickPictures(JobRecorder& recorder) {
        // One hook serves both kinds of job: folders are offered with code 19 by a copy and 115 by
        // a count, files with 21 and 116. Answer 1 leaves the item out, and -1 lets it go on.
        recorder.hook = [](const JobStep& step, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) -> int {
            const std::wstring name = Leaf(step.source);
            if ((step.code == 19 || step.code == 115) && !name.empty() && name[0] == L'.')
                return 1;
            // The length check keeps size() - 4 from wrapping below zero on short names. "a.txt"
            // has 5 characters, so the comparison starts at 1 and matches.
            if ((step.code == 21 || step.code == 116) && name.size() > 4 &&
                name.compare(name.size() - 4, 4, L".txt") == 0)
                return 1;
            return -1;
        };
    }

    HANDLE card = nullptr, pair = nullptr;
};

TEST_F(NorbImport, ExifDatesOfAPictureAndNoneOfAFileWithoutTheBlock) {
    struct Case {
        const char* file;
        DWORD kind;
        const wchar_t* taken;
        const wchar_t* written;
    } cases[] = {
        {"card/DCIM/100PHOTO/IMG_0001.JPG", 3, L"2019:05:01 10:20:30", L"2019:06:01 08:00:00"},
        {"card/DCIM/100PHOTO/IMG_0001.JPG", NORB_EXIF_DATE_TAKEN, L"2019:05:01 10:20:30", L""},
        {"card/DCIM/100PHOTO/IMG_0002.JPG", 3, L"", L""}, // a JPEG without the block
        {"card/DCIM/100PHOTO/VID_0003.MP4", 3, L"", L""}, // no picture at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        HANDLE file = OpenFile(card, W(c.file));
        NorbEXIFInfo info;
        // Filled to the last element with no terminator, so the empty text expected of a file
        // without dates can only come from the call writing it.
        std::fill(std::begin(info.szDateTaken), std::end(info.szDateTaken), L'x');
        // A file without dates, or one that is no picture, is still a success with empty texts;
        // only the missing handle below is an error.
        EXPECT_EQ(NorbGetFileEXIFInfo(file, c.kind, &info), 0);
        EXPECT_STREQ(info.szDateTaken, c.taken);
        EXPECT_STREQ(info.szDateWritten, c.written);
        NorbCloseFile(&file);
    }
    NorbEXIFInfo info{};
    EXPECT_EQ(NorbGetFileEXIFInfo(nullptr, 3, &info), ERROR_INVALID_HANDLE) << "no open file";
}

TEST_F(NorbImport, ALocalTreeKeepsNoSignInToDrop) {
    auto info = std::make_unique<NorbConnectionInformation>();
    EXPECT_EQ(NorbSetConnectionInformation(card, NORB_CI_SESSION, L"", nullptr, info.get()),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(NorbSetConnectionInformation(nullptr, NORB_CI_SESSION, L"", nullptr, info.get()),
              ERROR_NOT_SUPPORTED)
        << "no connection: the local file system";
    // The same local tree now gives another error, so the missing buffer is noticed before the
    // kind of tree is.
    EXPECT_EQ(NorbSetConnectionInformation(card, NORB_CI_SESSION, L"", nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(NorbImport, CountingReportsFoldersFilesAndTotalsAndWritesNothing) {
    JobRecorder recorder;
    PickPictures(recorder);
    ASSERT_TRUE(RunJob(recorder, kCountJob, Blocks()));
    const std::vector<UINT> codes = recorder.Codes();
    // Stops the test before the look at the last but one code, which needs a list this long.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), 0u);
    EXPECT_EQ(codes.back(), 1u);
    EXPECT_EQ(codes[codes.size() - 2], 117u) << "the totals come once, right before the end";
    // 115 for each folder (".thumbs" offered and refused), 116 for each file met in them.
    std::vector<std::wstring> folders, files;
    for (const JobStep& s : recorder.Of(115))
        folders.push_back(Leaf(s.source));
    for (const JobStep& s : recorder.Of(116))
        files.push_back(Leaf(s.source));
    // DCIM itself is not reported, only the folders below it.
    EXPECT_EQ(folders, (std::vector<std::wstring>{L".thumbs", L"100PHOTO"}));
    // The files of 100PHOTO come before a.txt, so a folder's subfolders are walked before its own
    // files. The absence of t.jpg shows that a refused folder is not entered.
    EXPECT_EQ(files,
              (std::vector<std::wstring>{L"IMG_0001.JPG", L"IMG_0002.JPG", L"VID_0003.MP4", L"a.txt"}));
    const JobStep totals = recorder.Of(117).at(0);
    EXPECT_EQ(totals.foldersDone, 1u) << "the refused folder is not counted";
    EXPECT_EQ(totals.jobFiles, 3) << "nor the refused file";
    // The JPEG sizes are read back from the card, since only the video's size is known beforehand.
    // The 5 bytes of the refused a.txt are not in the sum.
    const LONGLONG bytes = static_cast<LONGLONG>(Get("card/DCIM/100PHOTO/IMG_0001.JPG").size() +
                                                 Get("card/DCIM/100PHOTO/IMG_0002.JPG").size() + 3000);
    EXPECT_EQ(totals.jobBytes, bytes);
    EXPECT_EQ(recorder.Of(1).at(0).status, 0u);
    EXPECT_FALSE(Exists("pair/Camera Uploads")) << "counting writes nothing";
    EXPECT_TRUE(recorder.Of(19).empty() && recorder.Of(21).empty());
}

TEST_F(NorbImport, ACopyProposesTheFolderPlusTheNameAndTakesTheProgramsPath) {
    JobRecorder recorder;
    PickPictures(recorder);
    // The program files each picture by a name of its own below folders that are not there yet.
    recorder.rewriteDest = [this](const JobStep& step) -> std::wstring {
        // Only this picture is sent elsewhere; the empty text returned for the others keeps the
        // proposed path.
        if (step.code == 21 && Leaf(step.source) == L"IMG_0001.JPG")
            return W("pair/Camera Uploads/2019/05/2019-05-01 10.20.30.JPG");
        return {};
    };
    Put("pair/Camera Uploads/IMG_0002.JPG", "an older file of that name");
    ASSERT_TRUE(RunJob(recorder, kCopyJob, Blocks()));
    // The proposal drops the source's subfolder: 100PHOTO/IMG_0002.JPG is offered as Camera
    // Uploads/IMG_0002.JPG. The loop also covers a.txt, offered before it is refused, and
    // IMG_0001.JPG, whose step still holds the path from before the rewrite.
    for (const JobStep& s : recorder.Of(21))
        EXPECT_EQ(s.dest, W("pair/Camera Uploads/") + Leaf(s.source))
            << "proposed at the folder, by its name";
    EXPECT_EQ(Get("pair/Camera Uploads/2019/05/2019-05-01 10.20.30.JPG"),
              Get("card/DCIM/100PHOTO/IMG_0001.JPG"));
    EXPECT_FALSE(Exists("pair/Camera Uploads/IMG_0001.JPG"));
    EXPECT_EQ(Get("pair/Camera Uploads/IMG_0002.JPG"), Get("card/DCIM/100PHOTO/IMG_0002.JPG"))
        << "a plain copy replaces what is there";
    EXPECT_EQ(Get("pair/Camera Uploads/VID_0003.MP4"), std::string(3000, 'v'));
    EXPECT_FALSE(Exists("pair/Camera Uploads/a.txt")) << "a skipped file is not copied";
    EXPECT_FALSE(Exists("pair/Camera Uploads/t.jpg")) << "nor a refused folder's";
    const std::vector<JobStep> done = recorder.Of(23);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].dest, W("pair/Camera Uploads/2019/05/2019-05-01 10.20.30.JPG"))
        << "23 names the final path";
    // The running count already includes the file being reported.
    EXPECT_EQ(done.back().filesDone, 3u);
    EXPECT_EQ(recorder.Of(1).at(0).filesDone, 3u) << "skips stay out of the totals";
    EXPECT_EQ(recorder.Codes()[1], 16u) << "the copy's start follows the job's";
}

TEST_F(NorbImport, ACameraCopyNeverReplacesAFile) {
    // Two pictures of one second meet one name: the same bytes are already there, other
    // bytes go beside them.
    const std::string same = Get("card/DCIM/100PHOTO/IMG_0001.JPG");
    Put("pair/Camera Uploads/IMG_0001.JPG", same);
    Put("pair/Camera Uploads/IMG_0002.JPG", "another picture");
    // With the plain name and "(1)" both taken by other bytes, the copy has to count on to "(2)".
    Put("pair/Camera Uploads/IMG_0002 (1).JPG", "yet another");
    JobRecorder recorder;
    PickPictures(recorder);
    ASSERT_TRUE(RunJob(recorder, kCameraJob, Blocks()));
    // Keyed by name, so the checks do not depend on the order of the reports. A missing report
    // would show up as a blank step, which the checks of status 5003 and of the final path catch.
    std::map<std::wstring, JobStep> ends;
    for (const JobStep& s : recorder.Of(23))
        ends[Leaf(s.source)] = s;
    EXPECT_EQ(ends[L"IMG_0001.JPG"].status, 5003u) << "identical: reported as such";
    EXPECT_EQ(ends[L"IMG_0002.JPG"].status, 0u);
    EXPECT_EQ(ends[L"IMG_0002.JPG"].dest, W("pair/Camera Uploads/IMG_0002 (2).JPG"));
    EXPECT_EQ(Get("pair/Camera Uploads/IMG_0002.JPG"), "another picture");
    EXPECT_EQ(Get("pair/Camera Uploads/IMG_0002 (1).JPG"), "yet another");
    EXPECT_EQ(Get("pair/Camera Uploads/IMG_0002 (2).JPG"), Get("card/DCIM/100PHOTO/IMG_0002.JPG"));
    EXPECT_FALSE(Exists("pair/Camera Uploads/IMG_0001 (1).JPG"));
    // Three files pass the picks; IMG_0002.JPG and the video are copied, which makes 2.
    EXPECT_EQ(recorder.Of(1).at(0).filesDone, 2u) << "the identical file is not done";
    EXPECT_EQ(recorder.Of(1).at(0).status, 0u);
}

TEST_F(NorbImport, ACancelOrAnAbortEndsTheJobWithItsLastReport) {
    for (bool abortAnswer : {false, true}) {
        SCOPED_TRACE(abortAnswer ? "abort" : "cancel");
        JobRecorder recorder;
        // The hook runs on the job's thread and may reach the first file before StartJob has
        // handed the handle back, so the handle is passed through an atomic and the hook waits for
        // it.
        std::atomic<HANDLE> job{nullptr};
        recorder.hook = [&](const JobStep& step, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*,
                            LPWSTR) -> int {
            if (step.code != 116)
                return -1;
            if (abortAnswer)
                return 7;
            while (!job.load())
                std::this_thread::yield();
            NorbCancelJob(job.load());
            // The answer itself lets the job go on, so its end can only come from the cancel.
            return 0;
        };
        HANDLE started = nullptr;
        ASSERT_EQ(norbtest::StartJob(recorder, kCountJob, Blocks(), started), 0);
        job = started;
        // The hook refers to locals of this pass, so the job has to be over before they go out of
        // scope.
        ASSERT_TRUE(recorder.WaitEnd());
        const std::vector<UINT> codes = recorder.Codes();
        // No picks are set here, so five files lie below DCIM; a single report means that the
        // other four were never offered.
        EXPECT_EQ(recorder.Of(116).size(), 1u) << "nothing is reported after the first file";
        EXPECT_TRUE(recorder.Of(117).empty()) << "no totals of a job that did not finish";
        EXPECT_EQ(codes.back(), 1u);
        EXPECT_FALSE(recorder.ReportedAfterEnd());
        // A cancel has one fixed status, 1235 (ERROR_REQUEST_ABORTED); an abort by the callback is
        // only held to some failure.
        if (!abortAnswer)
            EXPECT_EQ(recorder.Of(1).at(0).status, 1235u);
        else
            EXPECT_NE(recorder.Of(1).at(0).status, 0u);
    }
}

} // namespace
