// The ids of the program's resources (Telva.rc) that its code names.
#pragma once

// The program's message box.
#define IDD_TELVA_MESSAGE_BOX 356

// The drop-down arrow of the menu button, 6 x 5 pixels.
#define IDB_MENU_ARROW 766

// Animations ("GIF" resources), one per size class of the screen's scale: below 1.25,
// below 1.5, below 2, and 2 or more.
#define IDR_GIF_SPINNER_100 186
#define IDR_GIF_SPINNER_125 283
#define IDR_GIF_SPINNER_150 284
#define IDR_GIF_SPINNER_200 281
#define IDR_GIF_LOADING_100 284
#define IDR_GIF_LOADING_125 187
#define IDR_GIF_LOADING_150 188
#define IDR_GIF_LOADING_200 189
#define IDR_GIF_BUSY_100 622
#define IDR_GIF_BUSY_125 289
#define IDR_GIF_BUSY_150 290
#define IDR_GIF_BUSY_200 291
