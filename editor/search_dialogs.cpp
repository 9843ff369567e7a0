/*
 * Builds the modal search and replace dialogs and the replace-confirmation dialog from Qt widgets,
 * and passes their text histories in and out as one string. TTextReplaceDialog is built through
 * the search dialog's two-argument constructor: Build adds the second history box and keeps it in
 * replaceBox_, and the derived constructor then names it cbReplaceText. Histories leave as lines
 * joined by CRLF and come back through HistoryLines, which splits on any line ending. When a
 * dialog is accepted, done calls the virtual UpdateHistories to push the current texts. The
 * confirmation dialog is sized once; PlaceFor then sets its question and moves it, and
 * ConfirmReplaceDialog hands out one shared guarded pointer to it.
 */
#include "editor/search_dialogs.hpp"

#include "editor/document_rules.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvona::editor {

namespace {

QString history_of(const QComboBox* box)
{
    QStringList lines;
    // At most kHistoryLength entries are written out, from the top of the list. For example, items
    // "a" and "b" give "a\r\nb", and an empty list gives an empty string.
    for (int i = 0; i < box->count() && i < static_cast<int>(kHistoryLength); ++i) lines << box->itemText(i);
    return lines.join(QStringLiteral("\r\n"));
}

void set_history(QComboBox* box, const QString& value)
{
    // Replacing the list must not lose the text in the box.
    const QString text = box->currentText();
    // clear() also empties the edit text, so the text saved above is put back after the new items.
    box->clear();
    box->addItems(HistoryLines(value));
    box->setEditText(text);
}

// A non-empty text moves to the top of its list and stays in the box.
void push_history(QComboBox* box)
{
    const QString text = box->currentText();
    if (text.isEmpty()) return;
    // add_to_history works on std::string, so the list is copied out and the box is rebuilt from
    // the result.
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    add_to_history(items, text.toStdString());
    box->clear();
    for (const std::string& s : items) box->addItem(QString::fromStdString(s));
    box->setEditText(text);
}

QComboBox* history_box(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // With NoInsert, pressing Enter does not add the typed text to the list; only push_history
    // adds it, and only when the dialog is accepted.
    box->setInsertPolicy(QComboBox::NoInsert);
    // The text typed is the text searched for: no completion from the
    // history (Qt's ignores case and fills in the rest of an entry); the
    // history stays in the drop-down list.
    box->setCompleter(nullptr);
    // Sets the box's minimum width in characters.
    box->setMinimumContentsLength(24);
    return box;
}

QCheckBox* check_box(QWidget* parent, const QString& caption, const char* name)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

QStringList HistoryLines(const QString& value)
{
    // "\r\n" comes first in the alternation, so a CRLF is one break and not two. For example,
    // "a\r\nb\r\n" splits into "a", "b", "" and the trailing empty entry is dropped below. Empty
    // lines in the middle stay.
    QStringList lines = value.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // An empty value splits into one empty string, which is dropped here, giving an empty list.
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

// Builds the plain search dialog: only the pattern box, with no replacement box.
TTextSearchDialog::TTextSearchDialog(QWidget* owner) : TTextSearchDialog(owner, false) {}

TTextSearchDialog::TTextSearchDialog(QWidget* owner, bool withReplacement) : QDialog(owner)
{
    Build(withReplacement);
}

void TTextSearchDialog::Build(bool withReplacement)
{
    // The object name and title depend on which dialog is being built.
    setObjectName(withReplacement ? QStringLiteral("TextReplaceDialog") : QStringLiteral("TextSearchDialog"));
    setWindowTitle(withReplacement ? QStringLiteral("Replace text") : QStringLiteral("Search Text"));
    setModal(true);

    auto* texts = new QGridLayout;
    cbSearchText = history_box(this, "cbSearchText");
    auto* searchLabel = new QLabel(QStringLiteral("&Search for:"), this);
    searchLabel->setBuddy(cbSearchText);
    texts->addWidget(searchLabel, 0, 0);
    texts->addWidget(cbSearchText, 0, 1);
    if (withReplacement) {
        replaceBox_ = history_box(this, "cbReplaceText");
        auto* replaceLabel = new QLabel(QStringLiteral("&Replace with:"), this);
        replaceLabel->setBuddy(replaceBox_);
        texts->addWidget(replaceLabel, 1, 0);
        texts->addWidget(replaceBox_, 1, 1);
    }
    texts->setColumnStretch(1, 1);

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    cbSearchCaseSensitive = check_box(options, QStringLiteral("C&ase sensitivity"), "cbSearchCaseSensitive");
    cbSearchWholeWords = check_box(options, QStringLiteral("&Whole words only"), "cbSearchWholeWords");
    cbSearchFromCursor = check_box(options, QStringLiteral("Search from &caret"), "cbSearchFromCursor");
    cbSearchSelectedOnly = check_box(options, QStringLiteral("&Selected text only"), "cbSearchSelectedOnly");
    cbRegularExpression = check_box(options, QStringLiteral("&Regular expression"), "cbRegularExpression");
    for (QCheckBox* b :
         {cbSearchCaseSensitive, cbSearchWholeWords, cbSearchFromCursor, cbSearchSelectedOnly, cbRegularExpression})
        optionsLayout->addWidget(b);
    optionsLayout->addStretch();

    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    direction->setObjectName(QStringLiteral("rgSearchDirection"));
    auto* directionLayout = new QVBoxLayout(direction);
    rbForward = new QRadioButton(QStringLiteral("&Forward"), direction);
    rbBackward = new QRadioButton(QStringLiteral("&Backward"), direction);
    // Forward is the direction until SetBackwards or the user changes it.
    rbForward->setChecked(true);
    directionLayout->addWidget(rbForward);
    directionLayout->addWidget(rbBackward);
    directionLayout->addStretch();

    auto* groups = new QHBoxLayout;
    groups->addWidget(options, 3);
    groups->addWidget(direction, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(texts);
    layout->addLayout(groups);
    layout->addWidget(buttons);
    // The layout is complete here, so sizeHint covers every widget. The dialog cannot be resized
    // after this.
    setFixedSize(sizeHint());
}

bool TTextSearchDialog::Backwards() const { return rbBackward->isChecked(); }
// Both buttons share the group box as parent, and Qt radio buttons are auto-exclusive, so checking
// one unchecks the other.
void TTextSearchDialog::SetBackwards(bool value) { (value ? rbBackward : rbForward)->setChecked(true); }
bool TTextSearchDialog::CaseSensitive() const { return cbSearchCaseSensitive->isChecked(); }
void TTextSearchDialog::SetCaseSensitive(bool value) { cbSearchCaseSensitive->setChecked(value); }
bool TTextSearchDialog::FromCaret() const { return cbSearchFromCursor->isChecked(); }
void TTextSearchDialog::SetFromCaret(bool value) { cbSearchFromCursor->setChecked(value); }
bool TTextSearchDialog::SelectionOnly() const { return cbSearchSelectedOnly->isChecked(); }
void TTextSearchDialog::SetSelectionOnly(bool value) { cbSearchSelectedOnly->setChecked(value); }
bool TTextSearchDialog::WholeWords() const { return cbSearchWholeWords->isChecked(); }
void TTextSearchDialog::SetWholeWords(bool value) { cbSearchWholeWords->setChecked(value); }
bool TTextSearchDialog::RegularExpression() const { return cbRegularExpression->isChecked(); }
QString TTextSearchDialog::Pattern() const { return cbSearchText->currentText(); }
void TTextSearchDialog::SetPattern(const QString& value) { cbSearchText->setEditText(value); }
QString TTextSearchDialog::PatternHistory() const { return history_of(cbSearchText); }
void TTextSearchDialog::SetPatternHistory(const QString& value) { set_history(cbSearchText, value); }

// The box that has the focus shows the last text selected, so that typing
// replaces it rather than adds to it (Qt selects a line edit's text only when
// it is reached with Tab).
void TTextSearchDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base showEvent, so the selection is made once the dialog is shown.
    cbSearchText->lineEdit()->selectAll();
}

void TTextSearchDialog::done(int result)
{
    // The histories change only on Accepted. Cancel or closing the window leaves them as they
    // were. Because done is virtual in QDialog, both accept() and the OK button reach this.
    if (result == QDialog::Accepted) UpdateHistories();
    QDialog::done(result);
}

// Virtual: the replace dialog extends it to push its second box as well.
void TTextSearchDialog::UpdateHistories() { push_history(cbSearchText); }

TTextReplaceDialog::TTextReplaceDialog(QWidget* owner) : TTextSearchDialog(owner, true)
{
    // replaceBox_ was set by Build, since this constructor passes withReplacement as true.
    cbReplaceText = replaceBox_;
}

QString TTextReplaceDialog::Replacement() const { return cbReplaceText->currentText(); }
void TTextReplaceDialog::SetReplacement(const QString& value) { cbReplaceText->setEditText(value); }
QString TTextReplaceDialog::ReplacementHistory() const { return history_of(cbReplaceText); }
void TTextReplaceDialog::SetReplacementHistory(const QString& value) { set_history(cbReplaceText, value); }

void TTextReplaceDialog::UpdateHistories()
{
    // Pushes the pattern history first, then the replacement history.
    TTextSearchDialog::UpdateHistories();
    push_history(cbReplaceText);
}

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ConfirmReplaceDialog"));
    setWindowTitle(QStringLiteral("Confirm replace"));
    setModal(true);

    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    lblConfirmation = new QLabel(this);
    lblConfirmation->setObjectName(QStringLiteral("lblConfirmation"));
    lblConfirmation->setWordWrap(true);
    // The search text is shown as typed, never read as markup.
    lblConfirmation->setTextFormat(Qt::PlainText);
    lblConfirmation->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(lblConfirmation, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    struct Button {
        const char* caption;
        int result;
    };
    // Each button closes the dialog with its own result code (Yes, No, Cancel, YesToAll), which
    // exec() then returns.
    for (const Button b : {Button{"&Yes", Yes}, Button{"&No", No}, Button{"Cancel", Cancel},
                           Button{"Yes to &all", YesToAll}}) {
        auto* button = new QPushButton(QString::fromLatin1(b.caption), this);
        // autoDefault is off on every button, so a focused button never takes over Enter. Only
        // Yes, made default on the next line, answers Enter.
        button->setAutoDefault(false);
        if (b.result == Yes) button->setDefault(true);
        // The result is copied into a local so the lambda captures it by value for each button.
        const int result = b.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // A fixed size: PlaceFor moves the dialog and leaves its size.
    setFixedSize(QSize(360, 120).expandedTo(sizeHint()));
}

void TConfirmReplaceDialog::PlaceFor(const QRect& editorRect, int x, int y1, int y2, const QString& text)
{
    // The label uses plain text, so the search text can't change how the question is shown.
    lblConfirmation->setText(QStringLiteral("Replace this occurence of \"%1\"?").arg(text));
    // frameGeometry includes the window frame, so the placement accounts for the title bar and
    // borders.
    const QSize size = frameGeometry().size();
    // The right and bottom edges are computed as left + width and top + height. For example, a
    // rect at (10, 20) of size 300x200 gives {10, 20, 310, 220}; QRect::right() would give 309.
    const ScreenRect r{editorRect.left(), editorRect.top(), editorRect.left() + editorRect.width(),
                       editorRect.top() + editorRect.height()};
    const ScreenPoint p = place_confirmation(r, x, y1, y2, size.width(), size.height());
    move(p.x, p.y);
}

QPointer<TConfirmReplaceDialog>& ConfirmReplaceDialog()
{
    // A function-local static, shared by every caller. The QPointer turns null once the dialog is
    // destroyed, so callers can check it and create a new one through the returned reference.
    static QPointer<TConfirmReplaceDialog> dialog;
    return dialog;
}

} // namespace tarvona::editor
