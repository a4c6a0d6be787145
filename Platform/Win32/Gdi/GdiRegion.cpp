// Regions as lists of non-overlapping rectangles, and the region calls.
#include "GdiInternal.h"

#include "LastError.h"

#include <algorithm>

namespace win32::gdi {

namespace {

// Keeps a region as a list of rectangles that do not overlap and builds the region calls on top of
// it. Subtract does the main work by running Cut for each rectangle to be removed; Union, Xor and
// Equal are built from it, while Intersect pairs rectangles directly. The exported calls turn
// handles into shared objects, compute a new list and store it, and several report its Complexity.
// Empty rectangles must stay out of the list, since emptiness and complexity are read from its
// length alone.
bool Valid(const RECT& r) {
    return r.left < r.right && r.top < r.bottom;
}

// The parts of a that b does not cover: at most four rectangles.
void Cut(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    RECT i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Without overlap, sharing an edge included, a survives whole.
    if (!Valid(i)) {
        out.push_back(a);
        return;
    }
    // The top and bottom strips take the full width and the side strips only the height of the
    // overlap, so the pieces never overlap. Cutting {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3},
    // {0,6,10,10}, {0,3,2,6} and {5,3,10,6}.
    if (a.top < i.top)
        out.push_back(RECT{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom)
        out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left)
        out.push_back(RECT{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right)
        out.push_back(RECT{i.right, i.top, a.right, i.bottom});
}

} // namespace

Region Region::FromRect(const RECT& r) {
    Region g;
    if (Valid(r))
        g.rects.push_back(r);
    return g;
}

RECT Region::Box() const {
    if (rects.empty())
        return RECT{};
    // Starts from a real rectangle; starting from zeros would stretch the box to the origin.
    RECT b = rects.front();
    for (auto& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

void Region::Offset(int dx, int dy) {
    for (auto& r : rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

// Right and bottom edges are outside: {0,0,10,10} holds (9,9) but not (10,9).
bool Region::Contains(int x, int y) const {
    for (auto& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// The strict comparisons mean that a shared edge, or a t without area, does not touch.
bool Region::Touches(const RECT& t) const {
    for (auto& r : rects)
        if (std::max(r.left, t.left) < std::min(r.right, t.right) &&
            std::max(r.top, t.top) < std::min(r.bottom, t.bottom))
            return true;
    return false;
}

int Region::Complexity() const {
    if (rects.empty())
        return NULLREGION;
    return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Region Subtract(const Region& a, const Region& b) {
    std::vector<RECT> cur = a.rects;
    // Each rectangle of b is cut from what the earlier ones left, so the pieces stay disjoint; an
    // empty b gives a copy of a.
    for (auto& cut : b.rects) {
        std::vector<RECT> next;
        for (auto& r : cur)
            Cut(r, cut, next);
        cur.swap(next);
    }
    Region g;
    g.rects = std::move(cur);
    return g;
}

Region Union(const Region& a, const Region& b) {
    // Only the part of b outside a is appended, which keeps the list free of overlaps.
    Region extra = Subtract(b, a);
    Region g = a;
    g.rects.insert(g.rects.end(), extra.rects.begin(), extra.rects.end());
    // Whole-rectangle results stay one rectangle, so a full invalidation reads as one.
    RECT box = g.Box();
    // If nothing of the box is left after removing g, g fills it. {0,0,5,10} and {5,0,10,10}
    // become {0,0,10,10}, while an L shape keeps its list.
    if (g.rects.size() > 1 && Subtract(Region::FromRect(box), g).Empty())
        return Region::FromRect(box);
    return g;
}

Region Intersect(const Region& a, const Region& b) {
    Region g;
    for (auto& x : a.rects)
        for (auto& y : b.rects) {
            RECT i{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
                   std::min(x.bottom, y.bottom)};
            if (Valid(i))
                g.rects.push_back(i);
        }
    return g;
}

Region Xor(const Region& a, const Region& b) {
    Region g = Subtract(a, b);
    Region h = Subtract(b, a);
    g.rects.insert(g.rects.end(), h.rects.begin(), h.rects.end());
    return g;
}

// Compares the area covered, so two lists that split the same area differently are equal.
bool Equal(const Region& a, const Region& b) {
    return Subtract(a, b).Empty() && Subtract(b, a).Empty();
}

} // namespace win32::gdi

using namespace win32;
using namespace win32::gdi;

namespace {

HRGN NewRegion(const Region& r) {
    auto o = std::make_shared<RegionObj>();
    o->rgn = r;
    return static_cast<HRGN>(Insert(o));
}

std::shared_ptr<RegionObj> RegionFrom(HRGN h) {
    return LookupAs<RegionObj>(h, Kind::Region);
}

// FromRect drops inverted rectangles, so corners are sorted first: (10,10,0,0) becomes
// {0,0,10,10}.
RECT Ordered(int x1, int y1, int x2, int y2) {
    return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

} // namespace

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
    return NewRegion(Region::FromRect(Ordered(x1, y1, x2, y2)));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
    if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int, int) {
    return CreateRectRgn(x1, y1, x2, y2);
}

HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2) {
    return CreateRectRgn(x1, y1, x2, y2);
}

HRGN CreateEllipticRgnIndirect(const RECT* r) {
    return CreateRectRgnIndirect(r);
}

HRGN CreatePolygonRgn(const POINT* pts, int n, int) {
    if (!pts || n < 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The region is the bounding box of the points: (0,0), (10,0), (5,8) give {0,0,10,8}.
    RECT b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (int i = 1; i < n; ++i) {
        b.left = std::min(b.left, pts[i].x);
        b.top = std::min(b.top, pts[i].y);
        b.right = std::max(b.right, pts[i].x);
        b.bottom = std::max(b.bottom, pts[i].y);
    }
    return NewRegion(Region::FromRect(b));
}

// dst must already exist and may also be a source, because each operation finishes its new list
// before the assignment. A failed call leaves dst as it was.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto d = RegionFrom(dst);
    auto a = RegionFrom(src1);
    if (!d || !a) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
        return d->rgn.Complexity();
    }
    // Looked up only now because RGN_COPY does not use src2.
    auto b = RegionFrom(src2);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    switch (mode) {
    case RGN_AND:
        d->rgn = Intersect(a->rgn, b->rgn);
        break;
    case RGN_OR:
        d->rgn = Union(a->rgn, b->rgn);
        break;
    case RGN_XOR:
        d->rgn = Xor(a->rgn, b->rgn);
        break;
    case RGN_DIFF:
        d->rgn = Subtract(a->rgn, b->rgn);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    return d->rgn.Complexity();
}

BOOL SetRectRgn(HRGN h, int left, int top, int right, int bottom) {
    auto r = RegionFrom(h);
    if (!r)
        return FALSE;
    r->rgn = Region::FromRect(Ordered(left, top, right, bottom));
    return TRUE;
}

int OffsetRgn(HRGN h, int x, int y) {
    auto r = RegionFrom(h);
    if (!r)
        return ERROR;
    r->rgn.Offset(x, y);
    return r->rgn.Complexity();
}

BOOL PtInRegion(HRGN h, int x, int y) {
    auto r = RegionFrom(h);
    return r && r->rgn.Contains(x, y);
}

BOOL RectInRegion(HRGN h, const RECT* rect) {
    auto r = RegionFrom(h);
    return r && rect && r->rgn.Touches(*rect);
}

// An empty region is no failure: it writes a zero rectangle and returns NULLREGION.
int GetRgnBox(HRGN h, LPRECT out) {
    auto r = RegionFrom(h);
    if (!r || !out)
        return ERROR;
    *out = r->rgn.Box();
    return r->rgn.Complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto x = RegionFrom(a);
    auto y = RegionFrom(b);
    if (!x || !y)
        return ERROR;
    return Equal(x->rgn, y->rgn);
}
