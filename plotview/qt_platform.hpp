// The Qt side of plotview: bitmaps, the modal plot window built from the
// window-format calls, printing, and the program's run.
//
// Printing goes to the system's default printer when there is one, else to
// a PDF file: plotview.pdf in the working directory (further print jobs of
// the same run get -2, -3, ... before the extension). PLOTVIEW_PRINT_PDF
// names the PDF file and always chooses PDF output. A PDF is written whole
// (a temporary file renamed when complete) and never over a file the run
// reads; a print that fails is reported with the file and the reason.
//
// PLOTVIEW_SCREEN=<width>x<height> takes that screen size in place of the
// real screen's.
//
// PLOTVIEW_SNAPSHOT=<prefix> runs the window by itself: it saves every page
// as <prefix>-window-<n>.png (the whole window) and <prefix>-page-<n>.png
// (the bitmap) with <prefix>-page-<n>.txt (the plot box in bitmap pixels
// and its data ranges), presses Next while it is enabled, and closes the
// window; PLOTVIEW_SNAPSHOT_PRESS lists further buttons to press on the last
// page (letters N, P, R for Print, and D, U, L, T for the four turns), each
// followed by a snapshot. A file that cannot be saved ends the run with an
// error, as a failed print does.
#pragma once

#include "plotview/layer.hpp"
#include "plotview/plot.hpp"
#include "plotview/qt_canvas.hpp"

#include <QDialog>
#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QBuffer;
class QFileDevice;
class QPdfWriter;
class QPrinter;
class QLabel;
class QAbstractButton;

namespace tarvona::plotview {

class QtPlatform final : public Platform, public Devices {
public:
    QtPlatform();
    ~QtPlatform() override;

    // Platform
    void screen_size(int& width, int& height) override;
    int get_bitmap_dc(int width, int height) override;
    void window_printf(const std::string& format, const std::vector<WinArg>& args) override;
    void window_update(int* handle) override;

    // Devices
    Canvas* bitmap(int handle) override;
    Canvas* printer_page(bool landscape) override;
    void end_print_job() override;

    // Output mode 2 prints all pages as one job, ended by finish_printing.
    void set_one_job(bool one) { one_job_ = one; }
    void finish_printing();

    const QImage* bitmap_image(int handle) const;
    // The window of the last window_printf sequence, while it is open.
    QDialog* window() const { return dialog_.get(); }
    // Called once the window is shown and before it runs modally; tests
    // drive the window from here.
    void set_on_show(std::function<void(QtPlatform&)> f) { on_show_ = std::move(f); }
    // Presses a button of the open window by its label ("Next", "Prev",
    // "Print", "Close") or tool-bar bitmap ("DOWN", "UP", "LEFT", "RIGHT").
    bool press(const std::string& name);
    bool enabled(const std::string& name) const;
    // Files written by the print jobs of this run.
    const std::vector<std::string>& printed_files() const { return printed_; }
    // Print jobs of this run that failed (their messages went to the
    // console and, from the window, to a message box).
    int failed_prints() const { return failed_prints_; }
    // Snapshot runs that stopped on a file they could not save (its message
    // went to the console).
    int failed_snapshots() const { return failed_snapshots_; }

private:
    struct Control {
        QAbstractButton* button = nullptr;
        std::string name;
        int* grey = nullptr;
        Callback cb = nullptr;
    };
    void build_and_run();
    void refresh_grey();
    void run_callback(const Control& c);
    std::string next_pdf_name();
    void start_print_job();
    // The PDF file of a job, or the reason it cannot be written.
    bool open_pdf_file(const std::string& name);
    bool write_pdf_file();
    void report_print_failure(const std::string& reason);

    std::map<int, std::unique_ptr<ImageCanvas>> bitmaps_;
    int next_handle_ = 0;
    // The window under construction: its format steps and their arguments.
    std::vector<std::pair<std::string, std::vector<WinArg>>> steps_;
    std::unique_ptr<QDialog> dialog_;
    std::vector<Control> controls_;
    std::map<int*, QLabel*> bitmap_labels_;
    std::function<void(QtPlatform&)> on_show_;

    bool one_job_ = false;
    bool job_open_ = false;
    std::unique_ptr<QFileDevice> pdf_file_;
    std::unique_ptr<QBuffer> pdf_bytes_;
    std::unique_ptr<QPdfWriter> pdf_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<PagedCanvas> paged_;
    std::string pdf_name_;
    std::string job_error_; // why the open job cannot be written
    int jobs_ = 0;
    int failed_prints_ = 0;
    int failed_snapshots_ = 0;
    std::vector<std::string> printed_;
};

// The program: reads the control file named on the command line, shows or
// prints the plots and returns the exit status (0 after a normal end).
int plotview_main(int argc, char** argv);

// Saves the open window's snapshot files for page n (see above), each whole
// or not at all; false, after the message naming the file and the reason,
// when one cannot be saved.
bool save_snapshot(QtPlatform& qt, const std::string& prefix, int n);

} // namespace tarvona::plotview
