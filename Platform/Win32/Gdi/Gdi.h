// The drawing layer (GDI) of the stand-in. There is no screen: a device context records
// what is drawn on it (text with its rectangle, font and colours; fills; shapes; lines;
// images; copies between contexts), each with the clip in force, so that a test can read a
// window's drawing back and a renderer can replay it onto an image (GdiRecord.h). Text is
// measured by one pluggable provider, the same for every measuring call and for DrawText's
// layout, so what is laid out matches what is drawn.
//
// GDI objects (fonts, pens, brushes, bitmaps, regions, device contexts, icons, image lists)
// are handles of one table, numbers and never pointers. Coordinates are logical units in
// MM_TEXT (pixels), moved by the window and viewport origins.
#pragma once

#include "WinTypes.h"

typedef int* LPINT;

// Packs the components as 0x00BBGGRR, with red in the low byte. The BYTE casts keep eight bits, so
// 256 becomes 0 instead of spilling into the next component. RGB(0x12, 0x34, 0x56) gives 0x12 |
// 0x3400 = 0x3412, then | 0x560000 = 0x563412. The top byte stays zero, which keeps the result
// apart from the CLR_ values below.
#define RGB(r, g, b)                                                                                         \
    (static_cast<COLORREF>((static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8)) |         \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
// The WORD cast drops blue before the shift: 0x563412 becomes 0x3412, and the shift leaves 0x34.
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// The top byte is set, so no result of RGB can equal this value, not even white (0x00FFFFFF).
#define CLR_INVALID 0xFFFFFFFF
// Has the same 32 bits as CLR_INVALID. For an image list's background it means "no colour", so
// context, not the value, tells the two apart.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// Object types (GetObjectType)
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
// A memory context has its own type, so a test for "is this a device context" must accept this
// value as well as OBJ_DC.
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// A stock brush without a colour of its own: it paints in the colour the device context holds, set
// by SetDCBrushColor. DC_PEN pairs with SetDCPenColor in the same way, which saves creating and
// deleting an object per colour.
#define DC_BRUSH 18
#define DC_PEN 19

// Brushes
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_INDEXED 4
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Pens
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// Isolates the dash style from the end cap, join and type bits of an extended pen. PS_GEOMETRIC |
// PS_ENDCAP_FLAT | PS_DOT is 0x00010202, and masking it gives 2, PS_DOT.
#define PS_STYLE_MASK 0x0000000F
// The round cap, the round join and PS_COSMETIC are zero, so an & test can't detect them. Mask the
// bits of the group and compare instead.
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000

// Background modes, mixes, raster operations, stretching
#define TRANSPARENT 1
#define OPAQUE 2
// A mix code less one is a four-bit truth table whose bit number is 2 × pen + destination.
// R2_COPYPEN is 13, and 12 is binary 1100: the result is 1 just where the pen is 1. R2_XORPEN is
// 7, and 6 is 0110: set where pen and destination differ.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
// Bits 16 to 23 of a raster operation are its truth table, found by applying the operation to 0xF0
// for the pattern, 0xCC for the source and 0xAA for the destination. SRCCOPY has 0xCC itself,
// SRCAND 0xCC & 0xAA = 0x88, and SRCINVERT 0xCC ^ 0xAA = 0x66.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
// The table byte 0xF0 depends on the pattern alone, so this code suits PatBlt, which takes no
// source. So do PATINVERT (0xF0 ^ 0xAA = 0x5A), DSTINVERT, BLACKNESS and WHITENESS.
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
// A flag to be combined with an operation. SRCCOPY | CAPTUREBLT is 0x40CC0020, so comparing with
// SRCCOPY fails until this bit is masked off.
#define CAPTUREBLT 0x40000000
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE
#define AC_SRC_OVER 0x00
// Declares that the source has an alpha channel and that its colours are already multiplied by it:
// red 200 at alpha 128 is stored as about 100.
#define AC_SRC_ALPHA 0x01
#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002

// Text alignment and output
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the bit of TA_RIGHT (6 = 4 + 2), so align & TA_RIGHT is also true for centred text.
// Mask with TA_CENTER and compare. TA_BASELINE (24) contains TA_BOTTOM (8) in the same way.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080

// DrawText
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// In Win32 this and DT_BOTTOM take effect together with DT_SINGLELINE; text of several lines is
// laid out from the top.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// In Win32's DrawText, bits 8 to 15 of the format then carry the tab width, and these are the bits
// of DT_NOCLIP up to DT_PATH_ELLIPSIS and DT_END_ELLIPSIS. A tab width of 4 is 0x0400, the same
// bit as DT_CALCRECT, so such flags can't be combined with this one.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
// Lets the shortened text with its ellipsis be written back to the caller's string, so the string
// must be writable and have room for the added characters. DrawTextExW takes an LPWSTR for this
// reason.
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// Fonts
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900
#define ANSI_CHARSET 0
// The default is 1 and not 0: a zero-filled LOGFONTW asks for ANSI_CHARSET unless lfCharSet is
// set.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// The family sits in the high four bits and the pitch in the low ones, so the two are combined
// with |: FF_SWISS | VARIABLE_PITCH is 0x20 | 0x02 = 0x22.
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)
// Reads the opposite way to its name, by Win32 convention: in tmPitchAndFamily the bit is set for
// a variable-pitch font and clear for a fixed-pitch one. Don't confuse it with FIXED_PITCH, which
// has the same value but belongs to lfPitchAndFamily.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

// GetDeviceCaps
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
// Pixels per logical inch, the factor between points and pixels. At 96, a 9-point font has
// lfHeight -MulDiv(9, 96, 72) = -12.
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
// A value that GetDeviceCaps gives for TECHNOLOGY, not a DrawText flag, though it shares the DT_
// prefix and the number of DT_CENTER.
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800

// Mapping modes
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// Regions
#define ERROR 0
// An empty region is a success with a nonzero code. A result of 0 means failure, so "nonzero"
// doesn't tell that there is an area left to draw in; compare with NULLREGION for that.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
// Copies the first source; the second one isn't used.
#define RGN_COPY 5

// Bitmaps
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
// Three DWORD masks for red, green and blue stand after the 40-byte header, where a colour table
// would otherwise begin, so code that computes the offset of the pixels must count them.
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// DrawEdge
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
// An edge is one outer and one inner line. Raised is 1 | 4 = 5 and sunken 2 | 8 = 10; etched and
// bump mix the two directions, 2 | 4 = 6 and 1 | 8 = 9.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Asks DrawEdge to shrink the caller's rectangle to the area inside the edges, which is why its
// rectangle parameter isn't const.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// DrawFrameControl
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFC_POPUPMENU 5
// The low bits have a meaning just in combination with the DFC_ type: 1 is the minimize button for
// DFC_CAPTION, a check mark for DFC_MENU and the down arrow for DFC_SCROLL. The state bits from
// DFCS_INACTIVE upward are added to them.
#define DFCS_CAPTIONCLOSE 0x0000
#define DFCS_CAPTIONMIN 0x0001
#define DFCS_CAPTIONMAX 0x0002
#define DFCS_CAPTIONRESTORE 0x0003
#define DFCS_CAPTIONHELP 0x0004
#define DFCS_MENUARROW 0x0000
#define DFCS_MENUCHECK 0x0001
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_TRANSPARENT 0x0800
#define DFCS_HOT 0x1000
#define DFCS_ADJUSTRECT 0x2000
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000

// DrawState
#define DST_COMPLEX 0x0000
#define DST_TEXT 0x0001
#define DST_PREFIXTEXT 0x0002
#define DST_ICON 0x0003
#define DST_BITMAP 0x0004
// The DSS_ states start at bit 4, above the DST_ kinds, so one uFlags value holds both: a disabled
// icon is DST_ICON | DSS_DISABLED = 0x0023.
#define DSS_NORMAL 0x0000
#define DSS_UNION 0x0010
#define DSS_DISABLED 0x0020
#define DSS_MONO 0x0080
#define DSS_HIDEPREFIX 0x0200
#define DSS_PREFIXONLY 0x0400
#define DSS_RIGHT 0x8000

// DrawIconEx
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
// Matters when the width or height passed is zero: with this flag Win32 takes the system's icon
// size, without it the size of the icon itself.
#define DI_DEFAULTSIZE 0x0008
#define DI_NOMIRROR 0x0010

// Layout
#define LAYOUT_RTL 0x00000001
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008

// The binary description of a font. Its layout is part of the interface, since callers exchange it
// with GetObjectW by byte count: five 4-byte LONGs, eight BYTEs and 32 two-byte characters make 92
// bytes.
typedef struct tagLOGFONTW {
    // Negative asks for a character height, positive for a cell height that includes the internal
    // leading, and zero for a default. The same number with the other sign therefore gives a
    // different size.
    LONG lfHeight;
    LONG lfWidth;
    // In tenths of a degree, counterclockwise: 900 is text running upward.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // Holds 31 characters and the terminating null.
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;
typedef LPLOGFONTW LPLOGFONT;

typedef struct tagTEXTMETRICW {
    // The sum of ascent and descent. The internal leading is already part of it, while the
    // external leading isn't: with ascent 13, descent 3 and external leading 1 the height is 16
    // and lines spaced with leading are 17 apart.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;
typedef LPTEXTMETRICW LPTEXTMETRIC;

typedef struct tagNONCLIENTMETRICSW {
    // The caller sets this to the structure's size before a query. As iPaddedBorderWidth comes
    // last, a smaller size can describe the structure without it.
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;
typedef NONCLIENTMETRICSW NONCLIENTMETRICS;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // What this holds depends on lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for
    // BS_PATTERN, nothing of use for BS_SOLID. ULONG_PTR makes it wide enough for a handle.
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
    UINT lopnStyle;
    // The pen width is in x; y isn't used.
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // The distance in bytes from one row to the next, padding included, so rows must be stepped by
    // this and not by width × pixel size. Three 24-bit pixels take 9 bytes, which become 10 in a
    // word-aligned device bitmap and 12 in a DIB, whose rows end on 4-byte boundaries.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Blue comes first, the reverse of COLORREF. Pure red is the bytes 00 00 FF 00, read as a
// little-endian DWORD 0x00FF0000, while RGB(255, 0, 0) is 0x000000FF. Copying one into the other
// without swapping exchanges red and blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

#pragma pack(push, 2)
// The two-byte packing puts bfSize at offset 2 and makes the header 14 bytes, as in a .bmp file.
// With default alignment two bytes of padding would follow bfType, giving 16 and shifting the
// fields after it.
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    // Counted from the start of the file header, not from the end of the headers.
    DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the bottom row is stored first, negative the top row first. Take the absolute
    // value for the number of rows, and check the sign before turning a row number into an
    // address.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // May be zero for BI_RGB, where the size follows from the row width and height: 3 × 2 pixels
    // at 24 bits take 2 rows of 12 bytes, 24 in total.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero means the full table for depths up to 8 bits, so 256 entries at 8 bits, not an empty
    // one.
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but used as the start of a longer table. An 8-bit bitmap with a full
    // table needs 40 + 256 × 4 = 1064 bytes, so sizeof(BITMAPINFO), 44, is too small a buffer for
    // it.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

// Begins with a BITMAP, so a caller that asks GetObjectW for just sizeof(BITMAP) bytes reads the
// same leading fields from a DIB section as from another bitmap.
typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;

// Gradient colours have 16 bits per component with the familiar eight in the high byte: 0x80 is
// passed as 0x8000. Passing 0x0080 gives nearly black.
typedef USHORT COLOR16;
typedef struct _TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;
// Holds indexes into the vertex array passed to GradientFill, not coordinates. Both must be below
// nVertex.
typedef struct _GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;
typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source: 255 leaves it as it is, so that per-pixel alpha alone decides, and
    // 0 makes it invisible. At 128 a plain white source over black gives about 128.
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

typedef struct tagDRAWTEXTPARAMS {
    UINT cbSize;
    int iTabLength;
    int iLeftMargin;
    int iRightMargin;
    // An output, the number of characters processed, unlike the fields before it, which the caller
    // fills in.
    UINT uiLengthDrawn;
} DRAWTEXTPARAMS, *LPDRAWTEXTPARAMS;

typedef BOOL(CALLBACK* DRAWSTATEPROC)(HDC hdc, LPARAM lData, WPARAM wData, int cx, int cy);

// (number × numerator) / denominator, rounded, without overflow; -1 for a zero denominator.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// ---- objects ----
HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                  DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName);
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int iHatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP hbm);
HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush);
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* plpen);
// The cStyle entries of pstyle are alternating dash and gap lengths for PS_USERSTYLE; for other
// styles Win32 expects a count of zero and a null array.
HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle, const DWORD* pstyle);
// Stock objects are shared and belong to the system, so a caller need not delete them.
HGDIOBJ GetStockObject(int i);
// The layout written to pv depends on the kind of object: LOGFONTW for a font, LOGBRUSH for a
// brush, BITMAP or DIBSECTION for a bitmap. c is the buffer's size in bytes.
int GetObjectW(HANDLE h, int c, LPVOID pv);
DWORD GetObjectType(HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
// Returns the object replaced, which the caller keeps and selects back before deleting its own. A
// region is the exception: it becomes the clip, and the result is a region code such as
// SIMPLEREGION, not a handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
BOOL GdiFlush();

// ---- device contexts ----
HDC CreateCompatibleDC(HDC hdc);
HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const void* pdm);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
// A positive number is a level returned by SaveDC, a negative one counts back from the latest, so
// -1 undoes the last save. Levels saved after the restored one are discarded: after saves 1, 2 and
// 3, restoring 2 leaves just level 1.
BOOL RestoreDC(HDC hdc, int nSavedDC);
int GetDeviceCaps(HDC hdc, int index);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
int SetMapMode(HDC hdc, int iMode);
int GetMapMode(HDC hdc);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppoint);
BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppoint);
BOOL OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL DPtoLP(HDC hdc, LPPOINT lppt, int c);
// In MM_TEXT, device = logical - window origin + viewport origin. With window origin 4 and
// viewport origin 20, logical 10 becomes 26, and DPtoLP turns 26 back into 10. The array is
// converted in place.
BOOL LPtoDP(HDC hdc, LPPOINT lppt, int c);
DWORD SetLayout(HDC hdc, DWORD l);
DWORD GetLayout(HDC hdc);

// ---- drawing ----
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// The end point itself is not drawn, as Windows draws lines.
BOOL LineTo(HDC hdc, int x, int y);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
// Joins the last point to the first, which Polyline doesn't, and fills the inside with the current
// brush.
BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
BOOL Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
// The right and bottom edges are excluded: a rectangle from 0 to 10 covers pixels 0 to 9.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL InvertRect(HDC hDC, const RECT* lprc);
BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h);
BOOL PaintRgn(HDC hdc, HRGN hrgn);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);
BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                    int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
BOOL AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn);
BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
// What was last set at that point by SetPixel on a memory DC; CLR_INVALID otherwise.
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
BOOL DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState);
// Win32 draws this by XOR, so a second call with the same rectangle removes it. Calls must be
// paired with unchanged coordinates.
BOOL DrawFocusRect(HDC hDC, const RECT* lprc);
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags);
BOOL DrawStateW(HDC hdc, HBRUSH hbrFore, DRAWSTATEPROC qfnCallBack, LPARAM lData, WPARAM wData, int x, int y,
                int cx, int cy, UINT uFlags);

// ---- text ----
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
// lpDx gives the advance of the individual characters, not running positions. For widths 5, 7 and
// 6 it is 5, 7, 6, whereas GetTextExtentExPointW fills its own lpnDx with 5, 12, 18.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT* lpDx);
// DT_CALCRECT sets the rectangle to the text's extent without drawing; the result is the
// height of the text (from the rectangle's top for DT_VCENTER and DT_BOTTOM layouts too).
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
int DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format, LPDRAWTEXTPARAMS lpdtp);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
// The ANSI form measures the text of the ANSI code page, one byte per character there.
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
// lpnFit receives how many characters fit within nMaxExtent: with running widths 5, 12, 18 and a
// limit of 13 it is 2. lpSize still measures the whole string, and the limit is ignored when
// lpnFit is null.
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                           LPINT lpnDx, LPSIZE lpSize);
BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
int GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
// Both ends of the range are included, so lpBuffer needs iLast - iFirst + 1 entries.
BOOL GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);

// ---- regions and clipping ----
HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN CreateRectRgnIndirect(const RECT* lprect);
HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h);
HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2);
HRGN CreateEllipticRgnIndirect(const RECT* lprect);
HRGN CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
// hrgnDst must already be a valid region, whose contents are replaced; the call doesn't create
// one. It may be the same handle as a source.
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
int OffsetRgn(HRGN hrgn, int x, int y);
BOOL PtInRegion(HRGN hrgn, int x, int y);
BOOL RectInRegion(HRGN hrgn, const RECT* lprect);
int GetRgnBox(HRGN hrgn, LPRECT lprc);
BOOL EqualRgn(HRGN hrgn1, HRGN hrgn2);
// Uses a copy of the region, so the caller still owns hrgn and deletes it. The region is in device
// units, not moved by the origins; null removes the clip.
int SelectClipRgn(HDC hdc, HRGN hrgn);
int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int x, int y);
int GetClipBox(HDC hdc, LPRECT lprect);
// Returns 1 when a clip was copied into the existing region hrgn, 0 when the context has none, and
// -1 on failure. Zero isn't an error here, unlike with the calls that return region codes.
int GetClipRgn(HDC hdc, HRGN hrgn);
#define ALTERNATE 1
#define WINDING 2

// ---- bitmaps ----
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
HBITMAP CreateBitmapIndirect(const BITMAP* pbm);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// Gives direct access to the pixels through ppvBits. Without a section handle that memory belongs
// to the bitmap and goes with DeleteObject, so the pointer must not outlive it.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                       const BITMAPINFO* pbmi, UINT iUsage);
// With lpvBits null it fills in the header instead of copying pixels. Callers use that to learn
// the size before allocating, and biSize must be set beforehand.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
              UINT ColorUse);
// Passed as flInit to CreateDIBitmap to have the new bitmap filled from pjBits; without it the
// pixels aren't initialized from there.
#define CBM_INIT 0x04L
// A copy of a bitmap or icon (LR_* flags as LoadImage); IMAGE_BITMAP or IMAGE_ICON.
HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags);

// ---- image lists (comctl32) ----
DECLARE_HANDLE(HIMAGELIST);
#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
// The depth flags equal the bits per pixel, here 0x20 = 32, and occupy the bits covered by
// ILC_COLORDDB (0xFE). ILC_MASK is bit 0 and can be added to them.
#define ILC_COLOR32 0x00000020
#define ILC_PALETTE 0x00000800
#define ILC_MIRROR 0x00002000
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020
#define ILD_BLEND25 0x00000002
#define ILD_BLEND50 0x00000004
#define ILD_FOCUS ILD_BLEND25
#define ILD_SELECTED ILD_BLEND50
#define ILD_OVERLAYMASK 0x00000F00
// Moves an overlay number into the bits of ILD_OVERLAYMASK: 2 becomes 0x0200. It doesn't mask its
// argument, so 16 would become 0x1000, outside the field.
#define INDEXTOOVERLAYMASK(i) ((i) << 8)
// Describes one image inside the list's shared bitmaps. The two bitmaps still belong to the list,
// so the caller must not delete them, and rcImage locates the image within them.
typedef struct _IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;
} IMAGEINFO, *LPIMAGEINFO;
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL ImageList_Destroy(HIMAGELIST himl);
int ImageList_GetImageCount(HIMAGELIST himl);
BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// Pixels of colour crMask become transparent. Win32 builds the mask from hbmImage and may alter
// that bitmap's pixels on the way, so don't rely on it unchanged afterwards.
int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
// An index of -1 appends the icon, which is how ImageList_AddIcon works; another index replaces
// that image. The result is the image's index, or -1 on failure.
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
// An index of -1 removes the images altogether, as ImageList_RemoveAll does. Removing one image
// moves the later ones down, so indexes stored elsewhere shift: after removing 1, the former 2 is
// 1.
BOOL ImageList_Remove(HIMAGELIST himl, int i);
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)
BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
COLORREF ImageList_GetBkColor(HIMAGELIST himl);
BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                      COLORREF rgbFg, UINT fStyle);
// Creates a new icon that the caller owns and must destroy, independent of the list.
HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* pImageInfo);
// The copy is a list of its own, needing its own ImageList_Destroy.
HIMAGELIST ImageList_Duplicate(HIMAGELIST himl);
