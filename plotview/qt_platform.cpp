/*
 * Implements the window and printing side of the plot viewer on Qt, and runs the viewer from its
 * entry point. Window definitions arrive as window_printf steps and are stored until a step
 * without a trailing '&'. build_and_run then parses every stored format into a dialog of bitmap
 * labels and buttons, runs it modally and clears its controls. Bitmaps are ImageCanvas objects
 * kept by integer handle, and window_update puts a handle's image into its label. A print job
 * opens on the first printer_page and closes in end_print_job, either writing a whole PDF or
 * painting to the default printer; in output mode 2 the job stays open until finish_printing.
 */
#include "plotview/qt_platform.hpp"

#include "plotview/readers.hpp"
#include "plotview/store.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace tarvona::plotview {

namespace {

constexpr const char* FALLBACK_PDF = "plotview.pdf";
constexpr int TOOL_BITMAP_SIZE = 32;
constexpr int BLANK_ROW_HEIGHT = 10;

// An unset variable reads as empty, so every caller treats unset and set-but-empty alike.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string without_mnemonic(std::string s)
{
    // Removing every '&' lets press and enabled find a control by its plain label.
    s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
    return s;
}

// The tool-bar bitmaps: an arrow in the named direction; the names ending
// in D are the greyed forms.
QPixmap arrow_bitmap(const std::string& name)
{
    // A name that is just "D" is not taken as greyed, so it is never cut to an empty name; "DOWND"
    // gives the greyed DOWN arrow.
    const bool greyed = !name.empty() && name.back() == 'D' && name != "D";
    const std::string dir = greyed ? name.substr(0, name.size() - 1) : name;
    QPixmap pm(TOOL_BITMAP_SIZE, TOOL_BITMAP_SIZE);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF arrow; // pointing up, in a 32 x 32 square
    arrow << QPointF(16, 4) << QPointF(28, 17) << QPointF(20, 17) << QPointF(20, 28) << QPointF(12, 28)
          << QPointF(12, 17) << QPointF(4, 17);
    QTransform t;
    t.translate(16, 16);
    // The arrow turns about the square's centre. UP and any unknown direction keep the upward
    // arrow.
    t.rotate(dir == "DOWN" ? 180 : dir == "LEFT" ? -90 : dir == "RIGHT" ? 90 : 0);
    t.translate(-16, -16);
    p.setPen(QPen(greyed ? QColor(150, 150, 150) : QColor(0, 0, 128), 1.5));
    p.setBrush(greyed ? QColor(200, 200, 200) : QColor(0, 0, 200));
    p.drawPolygon(t.map(arrow));
    return pm;
}

std::string numbered(const std::string& name, int job)
{
    if (job <= 1) return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    const std::string suffix = "-" + std::to_string(job);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Opens a file that is written whole: a temporary file renamed when it is
// complete, or a device or pipe itself, which cannot be replaced by a
// renamed file (written directly, every failed write is still caught).
// Never a file the run reads, under its name or through a link. Null, with
// the reason, when the file cannot be opened.
std::unique_ptr<QFileDevice> open_whole(const std::string& name, std::string& why)
{
    // A name that run_input_named_by ties to an input file is refused before anything is opened.
    if (const std::string input = run_input_named_by(name); !input.empty()) {
        why = "it is the input file " + input;
        return nullptr;
    }
    const QString qname = QString::fromStdString(name);
    const QFileInfo info(qname);
    std::unique_ptr<QFileDevice> f;
    // An existing entry that is neither a regular file nor a directory is written in place.
    // Anything else goes through QSaveFile, which writes a temporary file and replaces the name
    // only on commit.
    if (info.exists() && !info.isFile() && !info.isDir())
        f = std::make_unique<QFile>(qname);
    else
        f = std::make_unique<QSaveFile>(qname);
    if (!f->open(QIODevice::WriteOnly)) {
        why = f->errorString().toStdString();
        return nullptr;
    }
    return f;
}

// Writes the bytes to a file opened by open_whole and completes it: the
// reason of a failure, or empty. Written through the descriptor: Qt's file
// classes take a short write (a full disk) for success, and the reason is
// in errno. Only a complete file takes the name's place.
std::string write_whole(QFileDevice& file, const QByteArray& bytes)
{
    const int fd = file.handle();
    qint64 done = 0;
    int why = 0;
    // Interrupted writes are retried and partial writes resumed. A write of zero bytes counts as
    // EIO, so the loop cannot spin.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    auto* save = dynamic_cast<QSaveFile*>(&file);
    // fsync failing with EINVAL or EROFS is ignored, since a pipe or some devices cannot be
    // synced. Any other failure discards a QSaveFile's temporary.
    if (why == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) why = errno;
    if (why != 0) {
        if (save) save->cancelWriting();
        return std::strerror(why);
    }
    // Only a QSaveFile has a commit, which renames its temporary over the name; a plain QFile is
    // already complete.
    if (save && !save->commit()) return save->errorString().toStdString();
    return {};
}

// Saves the bytes as the file `name`, whole or not at all: the reason of a
// failure, or empty.
std::string save_whole(const std::string& name, const QByteArray& bytes)
{
    std::string why;
    const std::unique_ptr<QFileDevice> f = open_whole(name, why);
    return f ? write_whole(*f, bytes) : why;
}

std::string cannot_write(const std::string& name, const std::string& why)
{
    return " *** ERROR: Cannot write file " + name + ": " + why;
}

} // namespace

QtPlatform::QtPlatform() = default;

QtPlatform::~QtPlatform()
{
    // Ends any open print job first, so a document still held in one-job mode is written or
    // reported.
    finish_printing();
    dialog_.reset();
}

void QtPlatform::screen_size(int& width, int& height)
{
    // A screen of another size, as WIDTHxHEIGHT (for pictures and tests).
    if (const std::string forced = env("PLOTVIEW_SCREEN"); !forced.empty()) {
        int w = 0, h = 0;
        if (std::sscanf(forced.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            width = w;
            height = h;
            return;
        }
    }
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize z = s ? s->geometry().size() : QSize(800, 600);
    width = z.width();
    height = z.height();
}

int QtPlatform::get_bitmap_dc(int width, int height)
{
    // Handles start at 1 and every call gets a new one. The map owns every canvas for the
    // platform's lifetime.
    const int handle = ++next_handle_;
    bitmaps_[handle] = std::make_unique<ImageCanvas>(width, height);
    return handle;
}

Canvas* QtPlatform::bitmap(int handle)
{
    auto it = bitmaps_.find(handle);
    // An unknown handle gives null.
    return it == bitmaps_.end() ? nullptr : it->second.get();
}

const QImage* QtPlatform::bitmap_image(int handle) const
{
    auto it = bitmaps_.find(handle);
    return it == bitmaps_.end() ? nullptr : &it->second->image();
}

std::string QtPlatform::next_pdf_name()
{
    // PLOTVIEW_PRINT_PDF takes precedence. Without it, a PDF is used only when there is no default
    // printer, and an empty result means the printer. The number comes from jobs_, so
    // start_print_job increments jobs_ before calling this.
    std::string name = env("PLOTVIEW_PRINT_PDF");
    if (name.empty() && QPrinterInfo::defaultPrinter().isNull()) name = FALLBACK_PDF;
    return name.empty() ? name : numbered(name, jobs_);
}

bool QtPlatform::open_pdf_file(const std::string& name)
{
    pdf_file_ = open_whole(name, job_error_);
    return pdf_file_ != nullptr;
}

void QtPlatform::start_print_job()
{
    ++jobs_;
    job_open_ = true;
    job_error_.clear();
    pdf_name_ = next_pdf_name();
    if (!pdf_name_.empty()) {
        // A failed open leaves paged_ null, so printer_page returns null and end_print_job reports
        // job_error_.
        if (!open_pdf_file(pdf_name_)) return;
        // The document is made in memory and written in one go when it is
        // complete, so that every short or failed write is seen.
        pdf_bytes_ = std::make_unique<QBuffer>();
        pdf_bytes_->open(QIODevice::WriteOnly);
        pdf_ = std::make_unique<QPdfWriter>(pdf_bytes_.get());
        // The 300 dpi resolution sets the pixel scale that PagedCanvas derives for PDF pages.
        pdf_->setResolution(300);
        pdf_->setCreator(QStringLiteral("plotview"));
        paged_ = std::make_unique<PagedCanvas>(pdf_.get());
    } else {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setFullPage(true);
        paged_ = std::make_unique<PagedCanvas>(printer_.get());
    }
}

bool QtPlatform::write_pdf_file()
{
    job_error_ = write_whole(*pdf_file_, pdf_bytes_->data());
    return job_error_.empty();
}

Canvas* QtPlatform::printer_page(bool landscape)
{
    // Opens a job on demand. The result is null when the job could not start or the page failed.
    if (!job_open_) start_print_job();
    if (!paged_) return nullptr;
    paged_->set_landscape(landscape);
    paged_->begin_page();
    return paged_->failed() ? nullptr : paged_.get();
}

void QtPlatform::report_print_failure(const std::string& message)
{
    // Every failure is counted and written to the console. In output mode 2, failed_prints_
    // decides the exit status.
    ++failed_prints_;
    console_line(message);
    if (dialog_) {
        // The window stays open: the box tells what went wrong and waits.
        auto* box = new QMessageBox(QMessageBox::Warning, dialog_->windowTitle(),
                                    QString::fromStdString(trimmed(message)), QMessageBox::Ok, dialog_.get());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void QtPlatform::end_print_job()
{
    // Nothing happens while one_job_ holds the job open or when no job is open.
    if (one_job_ || !job_open_) return;
    job_open_ = false;
    // The canvas is finished before the writer and buffer are released, and the bytes are written
    // only after a clean finish, so an incomplete document never takes the file's place.
    bool ok = paged_ && paged_->finish();
    paged_.reset();
    pdf_.reset();
    printer_.reset();
    if (pdf_file_) {
        if (ok) ok = write_pdf_file();
        pdf_file_.reset();
        pdf_bytes_.reset();
    }
    if (pdf_name_.empty()) {
        if (!ok) report_print_failure(" *** ERROR: Cannot print on the printer " +
                                      QPrinterInfo::defaultPrinter().printerName().toStdString());
        return;
    }
    if (!ok) {
        report_print_failure(
            cannot_write(pdf_name_, job_error_.empty() ? std::string("the document could not be made") : job_error_));
        return;
    }
    printed_.push_back(pdf_name_);
    // The console note appears only when no name was set by the environment; either way the name
    // is recorded in printed_.
    if (env("PLOTVIEW_PRINT_PDF").empty()) console_line(" Plot printed to file " + pdf_name_);
}

void QtPlatform::finish_printing()
{
    // Clearing the one-job hold first lets end_print_job actually close the shared job.
    one_job_ = false;
    end_print_job();
}

void QtPlatform::window_printf(const std::string& format, const std::vector<WinArg>& args)
{
    steps_.emplace_back(format, args);
    // A step with an empty format also shows the window.
    if (format.empty() || format.back() != '&') build_and_run();
}

void QtPlatform::window_update(int* handle)
{
    // Only a label built by the current window is updated. An unknown handle, or a call made while
    // no window is showing, changes nothing.
    auto it = bitmap_labels_.find(handle);
    const QImage* img = bitmap_image(*handle);
    if (it != bitmap_labels_.end() && img) it->second->setPixmap(QPixmap::fromImage(*img));
}

void QtPlatform::refresh_grey()
{
    // A grey variable of zero disables its button; any other value enables it.
    for (const auto& c : controls_)
        if (c.grey) c.button->setEnabled(*c.grey != 0);
}

void QtPlatform::run_callback(const Control& c)
{
    // A missing callback counts as 0 and closes the window. The grey states are refreshed first,
    // so changes made by a callback show.
    const int keep = c.cb ? c.cb() : 0;
    refresh_grey();
    if (keep == 0 && dialog_) dialog_->accept();
}

// Each format is read from left to right. Spaces add up to a gap before the next item, and other
// plain characters are skipped. A %-item has an optional digit width, flags ~ (grey variable), ^
// (callback) and ` (default), a two-letter code, an optional [option] and an optional @ that takes
// the text from the next argument. Arguments are taken in order, and a missing one reads as an
// empty WinArg.
void QtPlatform::build_and_run()
{
    dialog_ = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QDialog* dlg = dialog_.get();
    auto* main = new QHBoxLayout(dlg);
    auto* column = new QVBoxLayout;
    QFrame* box = nullptr;
    bool in_box = false;
    int cursor = -1;
    std::vector<std::vector<QWidget*>> rows(1);
    std::vector<std::vector<int>> gaps(1); // spaces before each item
    int pending_spaces = 0;
    controls_.clear();
    bitmap_labels_.clear();

    auto place = [&](QWidget* w) {
        rows.back().push_back(w);
        gaps.back().push_back(pending_spaces);
        pending_spaces = 0;
    };

    for (const auto& [format, args] : steps_) {
        std::size_t argi = 0;
        auto next_arg = [&]() -> const WinArg& {
            static const WinArg none;
            return argi < args.size() ? args[argi++] : none;
        };
        std::size_t pos = 0;
        while (pos < format.size()) {
            const char ch = format[pos];
            // A trailing '&' is only the continuation mark and is not read as content.
            if (ch == '&' && pos + 1 == format.size()) break;
            if (ch == ' ') {
                ++pending_spaces;
                ++pos;
                continue;
            }
            if (ch != '%') {
                ++pos;
                continue;
            }
            ++pos;
            int width = 0;
            while (pos < format.size() && std::isdigit(static_cast<unsigned char>(format[pos])))
                width = width * 10 + (format[pos++] - '0');
            bool grey = false, callback = false, deflt = false;
            while (pos < format.size() && (format[pos] == '~' || format[pos] == '^' || format[pos] == '`')) {
                grey |= format[pos] == '~';
                callback |= format[pos] == '^';
                deflt |= format[pos] == '`';
                ++pos;
            }
            // The code is taken as two characters even at the end of the format; a shorter code
            // matches none of the branches.
            const std::string code = format.substr(pos, 2);
            pos += 2;
            std::string option;
            if (pos < format.size() && format[pos] == '[') {
                const std::size_t end = format.find(']', pos);
                // An unclosed '[' takes the rest of the format as the option.
                option = format.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
                pos = end == std::string::npos ? format.size() : end + 1;
            }
            bool at = false;
            if (pos < format.size() && format[pos] == '@') {
                at = true;
                ++pos;
            }
            if (code == "ww") {
                // no_maxbox: the flags above carry no maximise button.
            } else if (code == "ca") {
                dlg->setWindowTitle(QString::fromStdString(trimmed(at ? next_arg().str : option)));
            } else if (code == "ob") {
                box = new QFrame;
                box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                box->setLineWidth(1);
                new QVBoxLayout(box);
                box->layout()->setContentsMargins(1, 1, 1, 1);
                in_box = true;
            } else if (code == "cb") {
                in_box = false;
            } else if (code == "cu") {
                // The cursor applies only to the next bitmap and is reset after it.
                cursor = next_arg().value;
            } else if (code == "dw") {
                int* handle = next_arg().var;
                auto* label = new QLabel;
                if (const QImage* img = handle ? bitmap_image(*handle) : nullptr)
                    label->setPixmap(QPixmap::fromImage(*img));
                if (cursor == ARROW_CURSOR) label->setCursor(Qt::ArrowCursor);
                cursor = -1;
                if (handle) bitmap_labels_[handle] = label;
                // Bitmaps between ob and cb are stacked in the sunken frame, which sits to the
                // left of the row column; other bitmaps flow into the rows.
                if (in_box && box) box->layout()->addWidget(label);
                else place(label);
            } else if (code == "bg") {
                const int c = next_arg().value;
                QPalette pal = dlg->palette();
                // The colour carries red in the low byte, green in the next byte and blue in the
                // third.
                pal.setColor(QPalette::Window, QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff));
                dlg->setPalette(pal);
                dlg->setAutoFillBackground(true);
            } else if (code == "nl") {
                rows.emplace_back();
                gaps.emplace_back();
                // Starts a new row; any spaces pending before the newline are dropped.
                pending_spaces = 0;
            } else if (code == "bt") {
                Control c;
                c.name = without_mnemonic(option);
                // Arguments follow the order of the flags: the grey variable first, then the
                // callback.
                if (grey) c.grey = next_arg().var;
                if (callback) c.cb = next_arg().cb;
                auto* b = new QPushButton(QString::fromStdString(option));
                // The width is counted in average characters, plus 16 px of padding.
                if (width > 0) b->setMinimumWidth(b->fontMetrics().averageCharWidth() * width + 16);
                if (deflt) {
                    b->setDefault(true);
                    b->setAutoDefault(true);
                } else {
                    // Only the button marked ` answers Enter; the others are kept from becoming
                    // the default when they take focus.
                    b->setAutoDefault(false);
                }
                c.button = b;
                controls_.push_back(c);
                place(b);
            } else if (code == "tb") {
                Control c;
                const std::string normal = next_arg().str;
                next_arg(); // the pressed bitmap: the same arrow
                const std::string greyed = next_arg().str;
                next_arg(); // the variable of the button, not read
                c.cb = next_arg().cb;
                c.name = normal;
                auto* b = new QToolButton;
                QIcon icon(arrow_bitmap(normal));
                icon.addPixmap(arrow_bitmap(greyed), QIcon::Disabled);
                b->setIcon(icon);
                b->setIconSize(QSize(TOOL_BITMAP_SIZE, TOOL_BITMAP_SIZE));
                b->setAutoRaise(false);
                c.button = b;
                controls_.push_back(c);
                place(b);
            }
        }
    }
    // The steps are cleared so that the next window starts from nothing.
    steps_.clear();

    if (box) main->addWidget(box, 0, Qt::AlignTop);
    main->addLayout(column);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty()) {
            // An empty row after the first leaves a fixed blank gap. A row with items gets 4 px
            // for each pending space before each item and a stretch at the end, which keeps it
            // left-aligned.
            if (r > 0) column->addSpacing(BLANK_ROW_HEIGHT);
            continue;
        }
        auto* row = new QHBoxLayout;
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            if (gaps[r][k] > 0) row->addSpacing(gaps[r][k] * 4);
            row->addWidget(rows[r][k]);
        }
        row->addStretch();
        column->addLayout(row);
    }
    column->addStretch();
    for (std::size_t k = 0; k < controls_.size(); ++k) {
        const Control c = controls_[k];
        // Each connection holds its own copy of the Control, so the lambda does not depend on
        // controls_.
        QObject::connect(c.button, &QAbstractButton::clicked, dlg, [this, c] { run_callback(c); });
    }
    refresh_grey();

    const std::string snapshot = env("PLOTVIEW_SNAPSHOT");
    // The hook and the snapshots run once the event loop has started, so the window is laid out
    // when it is grabbed.
    if (on_show_ || !snapshot.empty()) {
        QTimer::singleShot(0, dlg, [this, snapshot] {
            if (on_show_) on_show_(*this);
            if (!snapshot.empty()) {
                // The first page that cannot be saved ends the run.
                int n = 1;
                bool saved = save_snapshot(*this, snapshot, n);
                // Pages are saved as long as Next stays enabled: snapshot 1, a press, snapshot 2,
                // and so on.
                while (saved && enabled("Next")) {
                    press("Next");
                    saved = save_snapshot(*this, snapshot, ++n);
                }
                // Each letter of PLOTVIEW_SNAPSHOT_PRESS presses one button and saves the next
                // numbered snapshot. Unknown letters and disabled buttons are skipped without a
                // snapshot.
                static const std::map<char, std::string> buttons = {{'N', "Next"}, {'P', "Prev"}, {'R', "Print"},
                                                                     {'D', "DOWN"}, {'U', "UP"},   {'L', "LEFT"},
                                                                     {'T', "RIGHT"}};
                for (char ch : env("PLOTVIEW_SNAPSHOT_PRESS")) {
                    if (!saved) break;
                    auto it = buttons.find(ch);
                    if (it == buttons.end() || !press(it->second)) continue;
                    saved = save_snapshot(*this, snapshot, ++n);
                }
                if (!saved) ++failed_snapshots_;
            }
            // The window is closed after these automated steps, so exec returns.
            if (dialog_) dialog_->accept();
        });
    }
    // Blocks until the window closes. The controls and labels are then forgotten, because their
    // widgets go with the dialog.
    dlg->exec();
    controls_.clear();
    bitmap_labels_.clear();
    dialog_.reset();
}

bool QtPlatform::press(const std::string& name)
{
    // Only an enabled button with the plain label is clicked, and the click runs its callback
    // through the connection before press returns.
    for (const auto& c : controls_)
        if (c.name == name && c.button->isEnabled()) {
            c.button->click();
            return true;
        }
    return false;
}

bool QtPlatform::enabled(const std::string& name) const
{
    // An unknown name reads as disabled.
    for (const auto& c : controls_)
        if (c.name == name) return c.button->isEnabled();
    return false;
}

namespace {

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // When PNG encoding fails the result is empty bytes, which save_snapshot treats as a failure.
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

} // namespace

// Each call writes prefix-window-N.png, prefix-page-N.png and prefix-page-N.txt; for example,
// prefix shot with n 2 gives shot-window-2.png. When there is no bitmap, only the window is saved
// and the call succeeds. The text file describes the plot box, measured at the image's pixels per
// centimetre, with a flag for the shaded types.
bool save_snapshot(QtPlatform& qt, const std::string& prefix, int n)
{
    const std::string tag = "-" + std::to_string(n);
    // Each file whole or not at all; a failure is told with the file's name
    // and the reason.
    auto save = [](const std::string& name, const QByteArray& bytes) {
        const std::string why =
            bytes.isEmpty() ? std::string("the picture could not be made") : save_whole(name, bytes);
        if (!why.empty()) console_line(cannot_write(name, why));
        return why.empty();
    };
    if (QDialog* w = qt.window())
        if (!save(prefix + "-window" + tag + ".png", png_bytes(w->grab().toImage()))) return false;
    const QImage* img = qt.bitmap_image(PLOT_STORE.bitmap.handle);
    if (!img) return true;
    if (!save(prefix + "-page" + tag + ".png", png_bytes(*img))) return false;
    const int type = PLOT_STORE.plot_type;
    const PlotBox box = plot_box(layer().frame(), type == SHADED_CURVES || type == SHADED_BARS);
    const std::string text = plot_box_text(box, img->width() / BITMAP_PAGE_WIDTH_CM, img->height());
    return save(prefix + "-page" + tag + ".txt", QByteArray::fromStdString(text));
}

namespace {

constexpr const char* NO_DISPLAY = " *** ERROR: No display for the plot window; output mode 2 prints without one";

QtMessageHandler qt_handler = nullptr;

// Qt ends the process (abort) when it cannot reach the window system: the
// program stops with its own message and status instead.
void window_system_messages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The fatal message is handled before Qt aborts. The display error is written, the units are
    // closed, and std::_Exit ends the process with the error status without running destructors.
    if (type == QtFatalMsg) {
        console_line(NO_DISPLAY);
        write_record(console_unit, "ERROR");
        close_all_units();
        std::fflush(stdout);
        std::_Exit(error_stop_status);
    }
    // All other messages go to the handler installed before this one, or to stderr in Qt's format.
    if (qt_handler) qt_handler(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

std::unique_ptr<QApplication> window_system(int& argc, char** argv, int output_mode)
{
    // When an application already exists, none is created and the caller gets null.
    if (QApplication::instance()) return nullptr;
    if (env("QT_QPA_PLATFORM").empty()) {
        // Printing needs no screen; a window needs one.
        if (output_mode == 2) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        else if (env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty()) {
            console_line(NO_DISPLAY);
            error_stop();
        }
    }
    // The handler is in place only while QApplication is constructed, where a missing window
    // system is fatal; the previous handler is put back afterwards.
    qt_handler = qInstallMessageHandler(window_system_messages);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qt_handler);
    return app;
}

} // namespace

// Output mode 3 ends after the control file is read, without starting any window system. The
// platform and devices are registered before PLOT and cleared afterwards, and finish_printing
// closes the single job held in mode 2. A PlotStop thrown on the way clears them, writes its text
// and returns its status.
int plotview_main(int argc, char** argv)
{
    auto& S = PLOT_STORE;
    try {
        read_control_file(control_file_name(argc, argv));
        if (S.output_mode == 3) {
            close_all_units();
            std::fflush(stdout);
            return 0;
        }
        std::unique_ptr<QApplication> app = window_system(argc, argv, S.output_mode);
        QtPlatform qt;
        set_platform(&qt);
        layer().set_devices(&qt);
        qt.set_one_job(S.output_mode == 2);
        PLOT(S.output_mode);
        qt.finish_printing();
        layer().set_devices(nullptr);
        set_platform(nullptr);
        // A print that failed in output mode 2 fails the run; from the
        // window the box has told it and the run went on.
        if (S.output_mode == 2 && qt.failed_prints() > 0) error_stop();
        // So does a page that the snapshot could not save.
        if (qt.failed_snapshots() > 0) error_stop();
        close_all_units();
        std::fflush(stdout);
        return 0;
    } catch (const PlotStop& s) {
        layer().set_devices(nullptr);
        set_platform(nullptr);
        close_all_units();
        if (!s.text.empty()) write_record(console_unit, s.text);
        std::fflush(stdout);
        return s.status;
    }
}

} // namespace tarvona::plotview
