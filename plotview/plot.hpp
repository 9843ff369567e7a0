// Showing the plots: the dispatch by output mode and plot type, the bitmap
// of the window, the three window builders with their paging, printing and
// turning callbacks, and the printing of all pages.
//
// What the window system offers is reached through Platform, so that the
// logic runs (and is tested) without a screen; the Qt layer implements it.
#pragma once

#include <string>
#include <vector>

namespace tarvona::plotview {

// A button callback: returns 1 to keep the window open, 0 to close it.
using Callback = int (*)();

// One argument of a window-format call.
struct WinArg {
    enum Kind { integer, text, variable, callback } kind = integer;
    int value = 0;
    std::string str;
    int* var = nullptr;
    Callback cb = nullptr;

    static WinArg of(int v) { return {integer, v, {}, nullptr, nullptr}; }
    static WinArg of(std::string s) { return {text, 0, std::move(s), nullptr, nullptr}; }
    static WinArg of(int* v) { return {variable, 0, {}, v, nullptr}; }
    static WinArg of(Callback c) { return {callback, 0, {}, nullptr, c}; }
};

class Platform {
public:
    virtual ~Platform() = default;
    // The screen's width and height in pixels.
    virtual void screen_size(int& width, int& height) = 0;
    // A new bitmap of the given size; the handle names it to the drawing layer.
    virtual int get_bitmap_dc(int width, int height) = 0;
    // One step of a window definition. A format ending in '&' continues the
    // window; the step without it shows the window and returns when it is
    // closed. After every callback the buttons' grey-out variables are read
    // again.
    virtual void window_printf(const std::string& format, const std::vector<WinArg>& args) = 0;
    // Shows the bitmap bound to the handle variable again.
    virtual void window_update(int* handle) = 0;
};

void set_platform(Platform* p);
Platform& platform();

// A colour as the window format takes it.
int RGB(int r, int g, int b);

// The bitmap's size for a screen of the given size.
void bitmap_size(int screen_width, int screen_height, int& width, int& height);

void PLOT(int output_mode);
void BMINIT();
void WPL2D();
void WPL3D();
void WPLBAR();
void PPL2D();
void PPL3D();
void PPLBAR();

int NXT2D();
int PRV2D();
int PRN2D();
int NXT3D();
int PRV3D();
int PRN3D();
int NXTBAR();
int PRVBAR();
int PRNBAR();

// View angles: normalisation and the four turns.
void ADJANG(int& angle, int& direction);
int ROTD3D();
int ROTU3D();
int ROTL3D();
int ROTR3D();

// The cursor of the bitmap box (the arrow).
constexpr int ARROW_CURSOR = 32512;

} // namespace tarvona::plotview
