// The animated picture on GIF data made by the tests and on the program's resources: the
// frames it finds, each frame's time on the manual clock, disposal and the restart, still
// pictures without a thread, damaged data refused, and the animation thread's end when the
// control goes or loads another picture. And the GIF block walk itself.
#include "ControlTestSupport.h"
#include "PictureEx.h"

#include "Clock.h"
#include "Memory.h"
#include "PictureBytes.h"
#include "Threads.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using telvatest::ControlTest;
using telvatest::GifFrameSpec;
using telvatest::GifSpec;
using win32::DrawKind;

// The members the tests read.
class PictureProbe : public CPictureEx {
public:
    using CPictureEx::m_bGif;
    using CPictureEx::m_bLoaded;
    using CPictureEx::m_bRunning;
    using CPictureEx::m_clrFill;
    using CPictureEx::m_cxPicture;
    using CPictureEx::m_cyPicture;
    using CPictureEx::m_frames;
    using CPictureEx::m_hbmPicture;
    using CPictureEx::m_hThread;
    using CPictureEx::m_iFrame;
    using CPictureEx::m_pStill;
};

bool RectIs(const RECT& r, RECT want) {
    return ::EqualRect(&r, &want) != FALSE;
}

GifFrameSpec At(int left, int top, int width, int height, uint8_t colour, int delay, int disposal = 0) {
    GifFrameSpec f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.fill = colour;
    f.delay = delay;
    f.disposal = disposal;
    return f;
}

GifSpec Canvas(int width, int height, std::vector<GifFrameSpec> frames) {
    GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colours = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x101010, 0x202020, 0x303030};
    spec.frames = std::move(frames);
    return spec;
}

class PictureTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_picture = std::make_unique<PictureProbe>();
        Put(*m_picture, L"Static", L"", SS_NOTIFY, RECT{10, 10, 20, 20}, 1489);
    }
    void TearDown() override {
        if (m_picture && m_picture->m_hWnd)
            m_picture->DestroyWindow();
        m_picture.reset();
        win32test::SetClockMode(win32test::ClockMode::Real());
        ControlTest::TearDown();
    }
    // The bytes in a global block of exactly their size, loaded; the block is freed after.
    BOOL Load(const std::vector<uint8_t>& bytes) {
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        memcpy(::GlobalLock(block), bytes.data(), bytes.size());
        ::GlobalUnlock(block);
        const BOOL loaded = m_picture->LoadFromMemory(block, static_cast<DWORD>(bytes.size()));
        ::GlobalFree(block);
        return loaded;
    }
    // Starts the animation on the manual clock and waits for its first wait. The thread
    // starts suspended and counts as blocked until it has run, so its first frame is
    // waited for before its wait is: else the clock could move before the wait begins.
    void Play() {
        win32test::SetClockMode(win32test::ClockMode::Manual());
        const size_t drawn = Rendered().size();
        ASSERT_TRUE(m_picture->Draw());
        ASSERT_TRUE(m_picture->m_hThread);
        m_thread = ::GetThreadId(m_picture->m_hThread);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Rendered().size() == drawn && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(Rendered().size(), drawn) << "the first frame is drawn";
        ASSERT_TRUE(win32test::ThreadBlocked(m_thread, 10000));
    }
    // Moves the clock and waits until the thread waits again.
    void Advance(ULONGLONG ms) {
        win32test::AdvanceClock(ms);
        ASSERT_TRUE(win32test::ThreadBlocked(m_thread, 10000));
    }
    win32::Drawing Picture() const { return win32::BitmapDrawing(m_picture->m_hbmPicture); }
    // The frames rendered into the memory picture so far, by their rectangles.
    std::vector<RECT> Rendered() const {
        std::vector<RECT> out;
        for (const auto& op : Picture())
            if (op.kind == DrawKind::Blit && op.image)
                out.push_back(op.rect);
        return out;
    }
    HANDLE ThreadHandle() const {
        HANDLE copy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), m_picture->m_hThread, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        return copy;
    }

    std::unique_ptr<PictureProbe> m_picture;
    DWORD m_thread = 0;
};

TEST_F(PictureTest, TheFramesOfAGifWithTheirPlacesSizesDelaysAndDisposal) {
    GifFrameSpec none = At(20, 4, 8, 8, 3, 0);
    none.control = false;
    ASSERT_TRUE(
        Load(telvatest::MakeGif(Canvas(40, 20, {At(0, 0, 40, 20, 1, 10), At(5, 2, 10, 8, 2, 50, 2), none}))));
    EXPECT_TRUE(m_picture->m_bGif);
    EXPECT_TRUE(m_picture->m_bLoaded);
    EXPECT_EQ(m_picture->m_cxPicture, 40);
    EXPECT_EQ(m_picture->m_cyPicture, 20);
    const RECT window = win32test::UiDriver::Rect(m_picture->m_hWnd);
    EXPECT_EQ(window.right - window.left, 40) << "the control takes the picture's size";
    EXPECT_EQ(window.bottom - window.top, 20);
    ASSERT_EQ(m_picture->m_frames.size(), 3u);
    const GifFrame& second = m_picture->m_frames[1];
    EXPECT_EQ(second.x, 5);
    EXPECT_EQ(second.y, 2);
    EXPECT_EQ(second.cx, 10);
    EXPECT_EQ(second.cy, 8);
    EXPECT_EQ(second.nDelay, 50u);
    EXPECT_EQ(second.nDisposal, 2);
    EXPECT_EQ(m_picture->m_frames[0].nDelay, 10u);
    EXPECT_EQ(m_picture->m_frames[2].nDelay, static_cast<UINT>(-1)) << "no graphic control extension";
    EXPECT_EQ(m_picture->m_clrFill, GetSysColor(COLOR_BTNFACE)) << "until drawn: the button face";
    auto fills = OfKind(Picture(), DrawKind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].brushColor, GetSysColor(COLOR_BTNFACE));

    // The program's own animations.
    for (int id :
         {186, 187, 188, 189, 281, 283, 284, 286, 287, 288, 289, 290, 291, 292, 293, 294, 463, 622, 665}) {
        ASSERT_TRUE(m_picture->LoadFromResource(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id))) << id;
        EXPECT_EQ(m_picture->m_frames.size(), 8u) << id;
    }
    ASSERT_TRUE(m_picture->LoadFromResource(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(186)));
    EXPECT_EQ(m_picture->m_cxPicture, 16);
    EXPECT_FALSE(m_picture->LoadFromResource(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(4242)));
    EXPECT_EQ(m_picture->m_frames.size(), 8u) << "a missing resource leaves the control as it was";
}

TEST_F(PictureTest, EachFrameShowsForItsDelayAndShortOrMissingDelaysForATenthOfASecond) {
    const int delays[] = {0, 1, 2, 3, 4, 10, 50, -1};
    const ULONGLONG shown[] = {100, 100, 100, 100, 100, 100, 500, 100};
    std::vector<GifFrameSpec> frames;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(At(i * 2, 0, 2, 2, static_cast<uint8_t>(i % 8), std::max(delays[i], 0)));
        frames.back().control = delays[i] >= 0;
    }
    ASSERT_TRUE(Load(telvatest::MakeGif(Canvas(16, 2, frames))));
    Play();
    ASSERT_EQ(Rendered().size(), 1u);
    for (int i = 0; i < 8; ++i) {
        Advance(shown[i] - 1);
        EXPECT_EQ(Rendered().size(), static_cast<size_t>(i + 1)) << "frame " << i << " is still shown";
        Advance(1);
        ASSERT_EQ(Rendered().size(), static_cast<size_t>(i + 2)) << "frame " << i << " has had its time";
    }
    EXPECT_EQ(Rendered().back().left, 0) << "after the last frame, the first again";
}

TEST_F(PictureTest, DisposalClearsOrRestoresAfterTheDelayAndTheLoopStartsOnAClearPicture) {
    ASSERT_TRUE(Load(telvatest::MakeGif(
        Canvas(8, 4, {At(0, 0, 8, 4, 1, 10), At(2, 1, 2, 2, 2, 10, 2), At(4, 0, 2, 2, 3, 10, 3)}))));
    m_picture->SetBkColor();
    const COLORREF white = RGB(255, 255, 255);
    EXPECT_EQ(m_picture->m_clrFill, white);
    Play();
    Advance(100); // frame 1 drawn
    size_t before = Picture().size();
    Advance(100); // frame 1 disposed of: its place in the background colour; frame 2 drawn
    win32::Drawing d = Picture();
    ASSERT_GE(d.size(), before + 2);
    EXPECT_EQ(d[before].kind, DrawKind::FillRect);
    EXPECT_EQ(d[before].brushColor, white);
    EXPECT_TRUE(RectIs(d[before].rect, {2, 1, 4, 3}));
    EXPECT_EQ(d.back().kind, DrawKind::Blit);
    EXPECT_EQ(d.back().rect.left, 4);
    before = d.size();

    Advance(100); // frame 2 put back what was under it, then the loop starts again
    d = Picture();
    ASSERT_EQ(d.size(), before + 3);
    const win32::DrawOp& restore = d[before];
    EXPECT_EQ(restore.kind, DrawKind::Blit);
    EXPECT_EQ(restore.image, nullptr) << "a copy of the saved area, not a frame";
    EXPECT_TRUE(RectIs(restore.rect, {4, 0, 6, 2}));
    ASSERT_TRUE(restore.source);
    ASSERT_FALSE(restore.source->empty());
    EXPECT_TRUE(RectIs(restore.source->back().sourceRect, {4, 0, 6, 2}))
        << "saved from the frame's place before it was drawn";
    EXPECT_EQ(d[before + 1].kind, DrawKind::FillRect);
    EXPECT_TRUE(RectIs(d[before + 1].rect, {0, 0, 8, 4})) << "the whole picture cleared before frame 0";
    EXPECT_EQ(d[before + 2].rect.right, 8) << "frame 0";

    // Stopped during frame 1, the animation resumes there after its disposal.
    Advance(100);
    m_picture->StopAnimation();
    EXPECT_FALSE(m_picture->m_hThread);
    EXPECT_EQ(m_picture->m_iFrame, 1);
    before = Picture().size();
    Play();
    d = Picture();
    ASSERT_EQ(d.size(), before + 2);
    EXPECT_EQ(d[before].kind, DrawKind::FillRect) << "frame 1's disposal first";
    EXPECT_EQ(d[before + 1].rect.left, 2) << "then frame 1 again";
}

TEST_F(PictureTest, OneFrameOrABitmapIsAStillPictureWithoutAThread) {
    ASSERT_TRUE(Load(telvatest::MakeGif(Canvas(12, 6, {At(0, 0, 12, 6, 2, 10)}))));
    EXPECT_TRUE(m_picture->m_frames.empty());
    EXPECT_TRUE(m_picture->m_pStill);
    EXPECT_TRUE(m_picture->Draw());
    EXPECT_FALSE(m_picture->m_hThread) << "nothing to play";
    ASSERT_EQ(Rendered().size(), 1u);
    EXPECT_TRUE(RectIs(Rendered()[0], {0, 0, 12, 6}));

    ASSERT_TRUE(Load(telvatest::MakeBmp(12, 8, 0x336699)));
    EXPECT_FALSE(m_picture->m_bGif);
    EXPECT_EQ(m_picture->m_cxPicture, 12) << "the bitmap's size back from HIMETRIC";
    EXPECT_EQ(m_picture->m_cyPicture, 8);
    EXPECT_TRUE(m_picture->Draw());
    EXPECT_FALSE(m_picture->m_hThread);
    ASSERT_EQ(Rendered().size(), 1u);

    // What WM_PAINT shows is the memory picture.
    win32::Drawing shown = win32test::UiDriver().Drawing(m_picture->m_hWnd, false);
    auto copies = OfKind(shown, DrawKind::Blit);
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.back().rect.right - copies.back().rect.left, 12);
}

TEST_F(PictureTest, DamagedGifDataIsRefusedAndTheControlStaysEmpty) {
    const std::vector<uint8_t> good =
        telvatest::MakeGif(Canvas(8, 8, {At(0, 0, 8, 8, 1, 10), At(0, 0, 4, 4, 2, 10)}));
    ASSERT_FALSE(good.empty());
    const size_t header = 13 + 3 * 8;
    // The first `n` bytes of the good data, then `then`, then (when `rest`) what followed.
    auto cut = [&](size_t n, std::vector<uint8_t> then, bool rest) {
        std::vector<uint8_t> out(good.data(), good.data() + n);
        out.insert(out.end(), then.begin(), then.end());
        if (rest)
            out.insert(out.end(), good.data() + n, good.data() + good.size());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // The header, the control extension, 14 bytes into the first image.
        {"a sub-block chain past the end", cut(header + 8 + 14, {}, false)},
        {"an unknown block", cut(header, {0x99}, true)},
        {"a block of no length (an extension of no known kind)", cut(header, {0x21, 0x00, 0x00}, true)},
        {"a comment whose chain runs out", cut(header, {0x21, 0xFE, 0x05, 'a', 'b'}, false)},
        {"a colour table past the end", cut(20, {}, false)},
        {"only the signature", cut(3, {}, false)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.bytes)) << c.what;
        EXPECT_FALSE(m_picture->m_bLoaded) << c.what;
        EXPECT_TRUE(m_picture->m_frames.empty()) << c.what;
        EXPECT_FALSE(m_picture->Draw()) << c.what;
    }
}

// The count given with a block is only believed up to the block's size: the bytes after
// it are another allocation's.
TEST_F(PictureTest, ACountLargerThanItsBlockIsRefusedBeforeAByteIsRead) {
    const std::vector<uint8_t> gif =
        telvatest::MakeGif(Canvas(8, 8, {At(0, 0, 8, 8, 1, 10), At(0, 0, 4, 4, 2, 10)}));
    ASSERT_FALSE(gif.empty());
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, gif.size());
    ASSERT_NE(block, nullptr);
    memcpy(::GlobalLock(block), gif.data(), gif.size());
    ::GlobalUnlock(block);
    for (DWORD count :
         {static_cast<DWORD>(gif.size() + 1), static_cast<DWORD>(gif.size() + 4096), 0xFFFFFFFFu, 0u}) {
        EXPECT_FALSE(m_picture->LoadFromMemory(block, count)) << count;
        EXPECT_FALSE(m_picture->m_bLoaded) << count;
        EXPECT_TRUE(m_picture->m_frames.empty()) << count;
    }
    EXPECT_FALSE(m_picture->LoadFromMemory(nullptr, 10));
    EXPECT_TRUE(m_picture->LoadFromMemory(block, static_cast<DWORD>(gif.size()))) << "its own size";
    EXPECT_EQ(m_picture->m_frames.size(), 2u);
    m_picture->UnLoad();
    ::GlobalFree(block);
}

TEST_F(PictureTest, DestroyingAPlayingControlEndsItsThreadWithinOneWait) {
    ASSERT_TRUE(Load(telvatest::MakeGif(Canvas(4, 4, {At(0, 0, 4, 4, 1, 50), At(0, 0, 2, 2, 2, 50)}))));
    Play();
    HANDLE thread = ThreadHandle();
    ASSERT_TRUE(thread);
    const LONGLONG now = win32::ClockNowNs();
    m_picture->DestroyWindow();
    EXPECT_EQ(::WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the thread has ended";
    EXPECT_EQ(win32::ClockNowNs(), now) << "without its 500 ms passing";
    EXPECT_FALSE(m_picture->m_hThread);
    EXPECT_FALSE(m_picture->m_bRunning);
    ::CloseHandle(thread);
}

TEST_F(PictureTest, ASecondLoadStopsTheFirstAnimationBeforeItsFramesGo) {
    ASSERT_TRUE(Load(telvatest::MakeGif(Canvas(4, 4, {At(0, 0, 4, 4, 1, 50), At(0, 0, 2, 2, 2, 50)}))));
    Play();
    HANDLE first = ThreadHandle();
    ASSERT_TRUE(Load(telvatest::MakeGif(
        Canvas(6, 6, {At(0, 0, 6, 6, 3, 10), At(1, 1, 2, 2, 4, 10), At(2, 2, 2, 2, 5, 10)}))));
    EXPECT_EQ(::WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    ::CloseHandle(first);
    EXPECT_EQ(m_picture->m_frames.size(), 3u);
    EXPECT_EQ(m_picture->m_iFrame, 0) << "the new picture starts at its first frame";
    Play();
    Advance(100);
    EXPECT_EQ(Rendered().size(), 2u);
}

TEST(GifFrameWalk, BlockLengthsAndWhatEndsTheWalk) {
    // Header and a two-colour table, then the blocks.
    std::vector<BYTE> gif = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 1, 0, 0, 0, 0, 255, 255, 255};
    const size_t start = gif.size();
    const std::vector<BYTE> app = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                   'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    const std::vector<BYTE> comment = {0x21, 0xFE, 2, 'h', 'i', 0};
    const std::vector<BYTE> control = {0x21, 0xF9, 4, 3 << 2, 25, 0, 0, 0};
    const std::vector<BYTE> text = {0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'x', 0};
    const std::vector<BYTE> image = {0x2C, 1, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};
    for (const auto* part : {&app, &comment, &control, &text, &image})
        gif.insert(gif.end(), part->begin(), part->end());
    gif.push_back(0x3B);

    GifScreen screen;
    ASSERT_TRUE(ReadGifScreen(gif.data(), gif.size(), screen));
    EXPECT_EQ(screen.width, 4);
    EXPECT_EQ(screen.colorTableSize, 6u);
    EXPECT_EQ(screen.firstBlock, start);
    EXPECT_TRUE(screen.hasBackground);
    EXPECT_EQ(screen.background, RGB(255, 255, 255));

    size_t at = start;
    const struct {
        GifBlockKind kind;
        size_t length;
    } blocks[] = {{GifBlockKind::Application, app.size()}, {GifBlockKind::Comment, comment.size()},
                  {GifBlockKind::GraphicControl, 8},       {GifBlockKind::PlainText, text.size()},
                  {GifBlockKind::Image, image.size()},     {GifBlockKind::Trailer, 1}};
    for (const auto& b : blocks) {
        EXPECT_EQ(GifBlockAt(gif.data(), gif.size(), at), b.kind);
        EXPECT_EQ(GifBlockLength(gif.data(), gif.size(), at), b.length);
        at += b.length;
    }
    EXPECT_EQ(at, gif.size());

    at = start;
    GifFrameSpan frame;
    ASSERT_TRUE(NextGifFrame(gif.data(), gif.size(), at, frame));
    EXPECT_EQ(frame.begin, start + app.size() + comment.size()) << "from the control extension";
    EXPECT_EQ(frame.end, gif.size() - 1) << "to the end of the image, the plain text between included";
    EXPECT_EQ(frame.delay, 25u);
    EXPECT_EQ(frame.disposal, 3);
    EXPECT_EQ(frame.x, 1);
    EXPECT_EQ(frame.cx, 2);
    EXPECT_EQ(frame.cy, 1);
    EXPECT_FALSE(NextGifFrame(gif.data(), gif.size(), at, frame)) << "the trailer ends the walk";
    const std::vector<BYTE> one = OneFrameGif(gif.data(), screen, frame);
    EXPECT_EQ(one.size(), start + (frame.end - frame.begin) + 1);
    EXPECT_EQ(one.back(), 0x3B);

    // Every block cut one byte short is refused, its length never read past the data.
    for (size_t cut = start; cut < gif.size() - 1; ++cut) {
        size_t from = start;
        GifFrameSpan f;
        const bool found = NextGifFrame(gif.data(), cut, from, f);
        EXPECT_FALSE(found) << "data cut at " << cut;
    }
    const std::vector<BYTE> background = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0,
                                          0x80, 9,   0,   1,   2,   3,   4, 5, 6};
    ASSERT_TRUE(ReadGifScreen(background.data(), background.size(), screen));
    EXPECT_FALSE(screen.hasBackground) << "a background index past the table is not read";
}

} // namespace
