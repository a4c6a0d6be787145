// The process-wide DPI scale: the screen's horizontal pixels per inch over 96. The
// application object sets it once at start (TelvaSetDpiScale(TelvaReadScreenDpiScale()));
// until then, and when the screen cannot be read, it is 1.0. Every pixel size and font
// height of the program's windows and controls is multiplied by it and truncated toward
// zero, and a picture that exists in four sizes is chosen by it.
#pragma once

double TelvaGetDpiScale();
void TelvaSetDpiScale(double scale);
// LOGPIXELSX of the screen over 96, or 1.0 when there is no screen device context.
double TelvaReadScreenDpiScale();
// LOGPIXELSX of the screen itself, or -1 when there is no screen device context.
double TelvaReadScreenDpi();

// (int)(value x scale): truncated toward zero, so 1.25 makes -14 into -17.
int TelvaScaled(double value, double scale);
inline int TelvaScaled(double value) {
    return TelvaScaled(value, TelvaGetDpiScale());
}

// The variant of a resource that exists in four: for a scale below 1.25, below 1.5, below
// 2, or 2 and above.
template <class T> T TelvaPickByDpi(double scale, T below125, T below150, T below200, T otherwise) {
    if (scale < 1.25)
        return below125;
    if (scale < 1.5)
        return below150;
    if (scale < 2.0)
        return below200;
    return otherwise;
}
template <class T> T TelvaPickByDpi(T below125, T below150, T below200, T otherwise) {
    return TelvaPickByDpi(TelvaGetDpiScale(), below125, below150, below200, otherwise);
}
