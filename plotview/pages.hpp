// The drawing routines: one page each, drawn through the drawing layer into
// the window bitmap (drawing mode 1) or onto the printer (drawing mode 2).
// They read PLOT_STORE and change nothing in it but the view angles' users.
#pragma once

#include <string>

namespace tarvona::plotview {

constexpr int WINDOW_MODE = 1;
constexpr int PRINTER_MODE = 2;

// Starts a page of the drawing mode.
void SPSTART(int mode);

void PLT2D(int mode, int first, int count);  // curves with data markers (type 1)
void PLT2DV(int mode, int first, int count); // shaded curves (type 7)
void PLTCONT(int mode, int set);             // contour map (type 4)
void PLT3D(int mode, int set);               // isometric mesh surface (type 2)
void PLT3DV(int mode, int set);              // shaded surface (types 5 and 8)
void PLTBAR(int mode, int set);              // bar chart (type 3)
void PLTBARV(int mode, int set);             // shaded bar chart (type 6)

// Every how many bars a label stands, by the number of bars.
int label_step(int bars);
// The label of a bar at x: x truncated toward zero, or asterisks when that
// does not fit the label's width (or x is no number).
constexpr int BAR_LABEL_WIDTH = 6;
std::string bar_label(double x);

// The x-axis caption of a shaded curve page with a logarithmic x axis.
std::string log_caption(const std::string& caption);

} // namespace tarvona::plotview
