// The modal dialogs of search and replace, and the dialog that confirms
// each replacement.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace tarvona::editor {

class TTextSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTextSearchDialog(QWidget* owner);

    bool Backwards() const;
    void SetBackwards(bool value);
    bool CaseSensitive() const;
    void SetCaseSensitive(bool value);
    bool FromCaret() const;
    void SetFromCaret(bool value);
    bool SelectionOnly() const;
    void SetSelectionOnly(bool value);
    bool WholeWords() const;
    void SetWholeWords(bool value);
    bool RegularExpression() const;
    QString Pattern() const;
    void SetPattern(const QString& value);
    // The first ten entries of the list, one per line (CR LF between them).
    QString PatternHistory() const;
    void SetPatternHistory(const QString& value);

    void done(int result) override;

    QComboBox* cbSearchText;
    QCheckBox* cbSearchCaseSensitive;
    QCheckBox* cbSearchWholeWords;
    QCheckBox* cbSearchFromCursor;
    QCheckBox* cbSearchSelectedOnly;
    QCheckBox* cbRegularExpression;
    QRadioButton* rbForward;
    QRadioButton* rbBackward;

protected:
    TTextSearchDialog(QWidget* owner, bool withReplacement);
    // On OK: the texts go to the top of their lists.
    virtual void UpdateHistories();

    QComboBox* replaceBox_ = nullptr;

    void showEvent(QShowEvent* event) override;

private:
    void Build(bool withReplacement);
};

class TTextReplaceDialog : public TTextSearchDialog {
    Q_OBJECT
public:
    explicit TTextReplaceDialog(QWidget* owner);

    QString Replacement() const;
    void SetReplacement(const QString& value);
    QString ReplacementHistory() const;
    void SetReplacementHistory(const QString& value);

    QComboBox* cbReplaceText;

protected:
    void UpdateHistories() override;
};

class TConfirmReplaceDialog : public QDialog {
    Q_OBJECT
public:
    // Results, as the platform's modal results number them.
    enum Result { Yes = 6, No = 7, Cancel = 2, YesToAll = 10 };

    explicit TConfirmReplaceDialog(QWidget* owner = nullptr);

    // Puts the question for `text` and moves the dialog next to the match
    // at x on the line y1..y2 inside the editor rectangle (all in screen
    // coordinates).
    void PlaceFor(const QRect& editorRect, int x, int y1, int y2, const QString& text);

    QLabel* lblConfirmation;
};

// The program's one confirmation dialog: created at start and again on
// demand, freed after every search; the reference clears itself when the
// dialog goes.
QPointer<TConfirmReplaceDialog>& ConfirmReplaceDialog();

// Lines of a history text (CR LF, LF or CR between them).
QStringList HistoryLines(const QString& value);

} // namespace tarvona::editor
