// plotview: shows or prints the plot data files that its control file names.
#include "plotview/qt_platform.hpp"

int main(int argc, char** argv) { return tarvona::plotview::plotview_main(argc, argv); }
