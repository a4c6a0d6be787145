// CPoint, CSize and CRect: POINT, SIZE and RECT with MFC's operations.
#pragma once

#include "User.h"

#include <algorithm>

// Thin value classes over the Win32 structs: they derive from them and add no data members or
// virtual functions, so an object can go wherever the plain struct is taken. Points and sizes do
// their own arithmetic, while rectangles leave intersection, union and hit tests to the global
// functions of the same names, called with :: because the members would otherwise hide them. A
// rectangle's right and bottom edges lie one past its last column and row, so a width is a plain
// difference.
class CSize;
class CRect;

class CPoint : public tagPOINT {
public:
    CPoint() noexcept { x = y = 0; }
    CPoint(int initX, int initY) noexcept {
        x = initX;
        y = initY;
    }
    CPoint(POINT p) noexcept { *static_cast<POINT*>(this) = p; }
    CPoint(SIZE s) noexcept {
        x = s.cx;
        y = s.cy;
    }
    // The packed form of mouse messages: signed 16-bit halves.
    explicit CPoint(LPARAM packed) noexcept {
        // The cast to short keeps the sign: a low word of 0xFFF6 gives x = -10, where LOWORD alone
        // would give 65526. Coordinates left of or above the origin depend on it.
        x = static_cast<short>(LOWORD(packed));
        y = static_cast<short>(HIWORD(packed));
    }
    void Offset(int dx, int dy) noexcept {
        x += dx;
        y += dy;
    }
    void Offset(POINT p) noexcept { Offset(p.x, p.y); }
    void Offset(SIZE s) noexcept { Offset(s.cx, s.cy); }
    void SetPoint(int X, int Y) noexcept {
        x = X;
        y = Y;
    }
    bool operator==(POINT p) const noexcept { return x == p.x && y == p.y; }
    bool operator!=(POINT p) const noexcept { return !(*this == p); }
    CPoint& operator+=(SIZE s) noexcept {
        Offset(s);
        return *this;
    }
    CPoint& operator-=(SIZE s) noexcept {
        Offset(-s.cx, -s.cy);
        return *this;
    }
    CPoint& operator+=(POINT p) noexcept {
        Offset(p);
        return *this;
    }
    CPoint& operator-=(POINT p) noexcept {
        Offset(-p.x, -p.y);
        return *this;
    }
    CPoint operator+(SIZE s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
    CPoint operator+(POINT p) const noexcept { return CPoint(x + p.x, y + p.y); }
    // Only declared here, because CSize is still incomplete; the body follows that class.
    CSize operator-(POINT p) const noexcept;
    CPoint operator-() const noexcept { return CPoint(-x, -y); }
};

class CSize : public tagSIZE {
public:
    CSize() noexcept { cx = cy = 0; }
    CSize(int initCX, int initCY) noexcept {
        cx = initCX;
        cy = initCY;
    }
    CSize(SIZE s) noexcept { *static_cast<SIZE*>(this) = s; }
    // With CPoint's SIZE constructor this makes the two types convert into each other implicitly,
    // x to cx and y to cy.
    CSize(POINT p) noexcept {
        cx = p.x;
        cy = p.y;
    }
    bool operator==(SIZE s) const noexcept { return cx == s.cx && cy == s.cy; }
    bool operator!=(SIZE s) const noexcept { return !(*this == s); }
    CSize& operator+=(SIZE s) noexcept {
        cx += s.cx;
        cy += s.cy;
        return *this;
    }
    CSize& operator-=(SIZE s) noexcept {
        cx -= s.cx;
        cy -= s.cy;
        return *this;
    }
    void SetSize(int CX, int CY) noexcept {
        cx = CX;
        cy = CY;
    }
    CSize operator+(SIZE s) const noexcept { return CSize(cx + s.cx, cy + s.cy); }
    CSize operator-(SIZE s) const noexcept { return CSize(cx - s.cx, cy - s.cy); }
    CSize operator-() const noexcept { return CSize(-cx, -cy); }
};

// Point minus point is a distance, while point minus size is a point: (10, 7) - (4, 2) gives the
// size (6, 5).
inline CSize CPoint::operator-(POINT p) const noexcept {
    return CSize(x - p.x, y - p.y);
}

// Nothing in the class keeps left <= right or top <= bottom. The constructors store the edges as
// given, and code that needs them ordered calls NormalizeRect first.
class CRect : public tagRECT {
public:
    CRect() noexcept { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) noexcept {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) noexcept { *static_cast<RECT*>(this) = r; }
    // A null pointer gives the all-zero rectangle; CopyRect relies on this too.
    CRect(LPCRECT r) noexcept {
        if (r)
            *static_cast<RECT*>(this) = *r;
        else
            left = top = right = bottom = 0;
    }
    // The far corner is position plus size: (10, 20) with size (30, 40) becomes (10, 20, 40, 60).
    CRect(POINT p, SIZE s) noexcept : CRect(p.x, p.y, p.x + s.cx, p.y + s.cy) {}
    CRect(POINT topLeft, POINT bottomRight) noexcept
        : CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y) {}

    // Negative while the edges are reversed.
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return CSize(Width(), Height()); }
    // Views left and top in place as a point, so writing through the reference moves that corner
    // and resizes the rectangle. This holds only while the two fields are adjacent, match x and y
    // in type, and CPoint adds no data of its own.
    CPoint& TopLeft() noexcept { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() noexcept { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const noexcept { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const noexcept { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }
    operator LPRECT() noexcept { return this; }
    operator LPCRECT() const noexcept { return this; }
    // Empty means no area, so (5, 5, 5, 5) is empty but not null; IsRectNull wants all four edges
    // zero.
    bool IsRectEmpty() const noexcept { return ::IsRectEmpty(this) != FALSE; }
    bool IsRectNull() const noexcept { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    // The left and top edges count as inside, the right and bottom ones do not: (0, 0, 10, 10)
    // holds (0, 0) but not (10, 10).
    bool PtInRect(POINT p) const noexcept { return ::PtInRect(this, p) != FALSE; }
    void SetRect(int l, int t, int r, int b) noexcept { *this = CRect(l, t, r, b); }
    void SetRect(POINT tl, POINT br) noexcept { *this = CRect(tl, br); }
    void SetRectEmpty() noexcept { *this = CRect(); }
    void CopyRect(LPCRECT r) noexcept { *this = CRect(r); }
    bool EqualRect(LPCRECT r) const noexcept { return ::EqualRect(this, r) != FALSE; }
    void InflateRect(int x, int y) noexcept { ::InflateRect(this, x, y); }
    void InflateRect(SIZE s) noexcept { InflateRect(s.cx, s.cy); }
    // Here r is four margins, one for each side, not an area; it must not be null.
    void InflateRect(LPCRECT r) noexcept { InflateRect(r->left, r->top, r->right, r->bottom); }
    // Positive amounts push every side outward: (10, 10, 20, 20) with 1, 2, 3, 4 becomes (9, 8,
    // 23, 24).
    void InflateRect(int l, int t, int r, int b) noexcept {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void DeflateRect(int x, int y) noexcept { InflateRect(-x, -y); }
    void DeflateRect(SIZE s) noexcept { InflateRect(-s.cx, -s.cy); }
    void DeflateRect(LPCRECT r) noexcept { InflateRect(-r->left, -r->top, -r->right, -r->bottom); }
    // Nothing stops the sides from crossing: (0, 0, 10, 10) deflated by 6 on each side is (6, 6,
    // 4, 4), with a width of -2.
    void DeflateRect(int l, int t, int r, int b) noexcept { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int x, int y) noexcept { ::OffsetRect(this, x, y); }
    void OffsetRect(POINT p) noexcept { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) noexcept { OffsetRect(s.cx, s.cy); }
    // The far edge must be set first, since Height() still reads the old top: 10 to 30 moved to 5
    // gives bottom 25, then top 5. In the other order the bottom would stay at 30 and the height
    // would grow.
    void MoveToY(int y) noexcept {
        bottom = Height() + y;
        top = y;
    }
    void MoveToX(int x) noexcept {
        right = Width() + x;
        left = x;
    }
    void MoveToXY(int x, int y) noexcept {
        MoveToX(x);
        MoveToY(y);
    }
    void MoveToXY(POINT p) noexcept { MoveToXY(p.x, p.y); }
    // Each axis is swapped on its own: (30, 5, 10, 20) becomes (10, 5, 30, 20).
    void NormalizeRect() noexcept {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // The result replaces this rectangle; the return value is FALSE when the two do not overlap.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) noexcept { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(LPCRECT a, LPCRECT b) noexcept { return ::UnionRect(this, a, b); }
    BOOL SubtractRect(LPCRECT a, LPCRECT b) noexcept { return ::SubtractRect(this, a, b); }

    // Assigns through the base struct, because a plain *this = r would call this operator again.
    CRect& operator=(const RECT& r) noexcept {
        *static_cast<RECT*>(this) = r;
        return *this;
    }
    bool operator==(const RECT& r) const noexcept { return ::EqualRect(this, &r) != FALSE; }
    bool operator!=(const RECT& r) const noexcept { return !(*this == r); }
    CRect& operator+=(POINT p) noexcept {
        OffsetRect(p);
        return *this;
    }
    CRect& operator+=(SIZE s) noexcept {
        OffsetRect(s);
        return *this;
    }
    CRect& operator-=(POINT p) noexcept {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    CRect& operator-=(SIZE s) noexcept {
        OffsetRect(-s.cx, -s.cy);
        return *this;
    }
    // With a rectangle on the right, += inflates by its four values as margins; with a point or a
    // size it moves the rectangle instead.
    CRect& operator+=(LPCRECT r) noexcept {
        InflateRect(r);
        return *this;
    }
    CRect& operator-=(LPCRECT r) noexcept {
        DeflateRect(r);
        return *this;
    }
    CRect& operator&=(const RECT& r) noexcept {
        // The copy keeps the first operand intact while the result is written over this rectangle.
        RECT a = *this;
        ::IntersectRect(this, &a, &r);
        return *this;
    }
    CRect& operator|=(const RECT& r) noexcept {
        RECT a = *this;
        ::UnionRect(this, &a, &r);
        return *this;
    }
    CRect operator+(POINT p) const noexcept {
        CRect r(*this);
        r.OffsetRect(p);
        return r;
    }
    CRect operator-(POINT p) const noexcept {
        CRect r(*this);
        r.OffsetRect(-p.x, -p.y);
        return r;
    }
    CRect operator+(SIZE s) const noexcept {
        CRect r(*this);
        r.OffsetRect(s);
        return r;
    }
    CRect operator-(SIZE s) const noexcept {
        CRect r(*this);
        r.OffsetRect(-s.cx, -s.cy);
        return r;
    }
    // (0, 0, 10, 10) & (5, 5, 15, 15) is (5, 5, 10, 10); without overlap the result is all zero.
    CRect operator&(const RECT& r2) const noexcept {
        CRect r;
        ::IntersectRect(&r, this, &r2);
        return r;
    }
    // The smallest rectangle around both, including area that neither covers; an empty operand is
    // ignored.
    CRect operator|(const RECT& r2) const noexcept {
        CRect r;
        ::UnionRect(&r, this, &r2);
        return r;
    }
};
