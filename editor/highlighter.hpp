// The syntax highlighters of the Editor: one keyword recogniser by hash table
// and slots, one scanning procedure per character code, fixed token kinds
// and named attributes. The editor hands a highlighter one line at a time
// (SetLine) and then asks for token after token (Next) until GetEol.
//
// Lines are 8-bit text: each byte is one character code 0 to 255, as the
// document's code page stores it. Plain C++: the Qt layer only adapts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona::editor {

using Rgb = std::uint32_t; // 0xRRGGBB

// The look of one kind of token. An unset colour leaves the editor's own.
struct Attribute {
    std::string name;
    bool bold = false;
    bool italic = false;
    std::optional<Rgb> foreground;
    std::optional<Rgb> background;
    bool operator==(const Attribute&) const = default;
};

using CharSet = std::array<bool, 256>;

// One entry of a keyword table: its text (upper case for the model files)
// and the token kind it gives.
struct Keyword {
    std::string_view word;
    int kind;
};

// The keyword recogniser of one highlighter class: the slot of a keyword is
// the hash of its characters; inside a slot the keywords are compared in
// table order and the first match decides.
struct KeywordTable {
    std::vector<Keyword> entries;
    std::vector<std::vector<std::uint16_t>> slotEntries; // entry indices per slot
};

class Highlighter {
public:
    virtual ~Highlighter() = default;
    Highlighter(const Highlighter&) = delete;
    Highlighter& operator=(const Highlighter&) = delete;

    // Scanning: SetLine, then Next until GetEol.
    void SetLine(std::string_view line, int lineNumber);
    void Next();
    bool GetEol() const { return tokenKind_ == eolKind_; }
    int GetTokenKind() const { return tokenKind_; }
    int GetTokenPos() const { return tokenPos_; }
    int GetTokenLen() const { return run_ - tokenPos_; }
    std::string GetToken() const { return line_.substr(tokenPos_, run_ - tokenPos_); }
    const Attribute* GetTokenAttribute() const { return AttributeOfKind(tokenKind_); }
    int LineNumber() const { return lineNumber_; }

    // The attribute the editor asks for by its index; null for none.
    const Attribute* GetDefaultAttribute(int index) const { return AttributeAt(defaultAttributes_, index); }
    // Characters that make up a word for the editor's word handling
    // (double click, whole-word search).
    virtual const CharSet& GetIdentChars() const = 0;
    virtual std::string GetLanguageName() const = 0;
    virtual std::string GetSampleSource() const { return {}; }
    // The attribute a token kind is drawn with; null for none.
    const Attribute* AttributeOfKind(int kind) const { return AttributeAt(kindAttributes_, kind); }

    // The file filter offered for this kind of file ("description|patterns").
    const std::string& DefaultFilter() const { return filter_; }
    void SetDefaultFilter(std::string filter) { filter_ = std::move(filter); }
    bool IsDefaultFilterStored() const { return filter_ != UnitDefaultFilter(); }
    virtual std::string UnitDefaultFilter() const = 0;

    // The range the editor may keep per line; scanning never changes it.
    int GetRange() const { return range_; }
    void SetRange(int value) { range_ = value; }
    void ResetRange() { range_ = 0; }

    // Attributes in the order they were created; a change notifies the
    // listener (the editor repaints).
    const std::vector<Attribute>& Attributes() const { return attributes_; }
    void SetAttribute(std::size_t index, Attribute value);
    void SetOnChange(std::function<void()> listener) { onChange_ = std::move(listener); }

protected:
    // `kindAttributes` and `defaultAttributes` hold, by token kind and by
    // the editor's index, the index of an attribute, or -1 for none.
    Highlighter(const KeywordTable& keywords, int identifierKind, int eolKind, std::vector<Attribute> attributes,
                std::span<const int> kindAttributes, std::span<const int> defaultAttributes);

    // The character at position i of the current line; 0 past its end.
    unsigned char At(int i) const { return static_cast<unsigned char>(line_[static_cast<std::size_t>(i)]); }

    // The sum of the hash values of a word's characters: its keyword slot.
    static int SumOfHashes(std::string_view word, int (*charHash)(unsigned char));

    // Scans one token at Run (the character dispatch).
    virtual void Scan() = 0;
    virtual int HashOf(unsigned char c) const = 0;
    virtual bool ContinuesIdentifier(unsigned char c) const = 0;
    virtual bool SameCharacter(unsigned char keywordChar, unsigned char lineChar) const = 0;

    int KeyHash(int pos);
    bool KeyComp(std::string_view keyword) const;
    int IdentKind();
    void IdentProc();
    // From Run to the end of the line (before code 0, 10 or 13).
    void ToLineEnd();

    std::vector<Attribute> attributes_; // in the order they were created
    int run_ = 0;
    int tokenPos_ = 0;
    int tokenKind_ = 0;

private:
    const Attribute* AttributeAt(std::span<const int> table, int i) const;

    const KeywordTable& keywords_;
    std::span<const int> kindAttributes_;
    std::span<const int> defaultAttributes_;
    int identifierKind_;
    int eolKind_;
    std::string line_; // the current line followed by padding zeros
    int lineNumber_ = 0;
    int stringLen_ = 0; // length of the identifier last hashed
    int range_ = 0;
    std::string filter_;
    std::function<void()> onChange_;
};

// Token kinds of the model-file highlighters.
namespace model_token {
enum : int {
    Comment = 0,
    Identifier = 1,
    ReservedWord = 2,
    EndOfLine = 3,
    Number = 4,
    Space = 5,
    String = 6,
    Symbol = 7,
    Unknown = 8,
    Operator = 9,
    Parenthesis = 10,
};
}

// Token kinds of the history-file highlighter.
namespace history_token {
enum : int {
    Comment = 0,
    Identifier = 1,
    ReservedWord = 2,
    EndOfLine = 3,
    Space = 4,
    String = 5,
    Unknown = 6,
};
}

// The common engine of the Fortran and LUMEK model-file highlighters, which
// differ in their keywords and in "*" of column 1.
class ModelFileHighlighter : public Highlighter {
public:
    static constexpr int kSlots = 146;

    const Attribute& CommentAttri() const { return attributes_[0]; }
    const Attribute& IdentifierAttri() const { return attributes_[1]; }
    const Attribute& KeyAttri() const { return attributes_[2]; }
    const Attribute& NumberAttri() const { return attributes_[3]; }
    const Attribute& SpaceAttri() const { return attributes_[4]; }
    const Attribute& StringAttri() const { return attributes_[5]; }
    const Attribute& SymbolAttri() const { return attributes_[6]; }
    const Attribute& OperatorAttri() const { return attributes_[7]; }
    const Attribute& ParenthesisAttri() const { return attributes_[8]; }

    const CharSet& GetIdentChars() const override;
    std::string GetLanguageName() const override { return "Fortran"; }
    std::string UnitDefaultFilter() const override { return "Fortran Files (*.for)|*.for"; }

    // Hash value of a character (letters by their upper-case code - 64,
    // "_" 31, everything else 0) and the keyword slot of a word.
    static int CharHash(unsigned char c);
    static int WordHash(std::string_view word);

protected:
    ModelFileHighlighter(const KeywordTable& keywords, bool starCommentInColumnOne);

    void Scan() override;
    int HashOf(unsigned char c) const override { return CharHash(c); }
    bool ContinuesIdentifier(unsigned char c) const override;
    bool SameCharacter(unsigned char k, unsigned char c) const override { return CharHash(k) == CharHash(c); }

private:
    void StringProc(unsigned char quote);
    void DotProc();
    void NumberProc();
    bool starComment_;
};

// Fortran model files (*.FOR).
class TSynFortranSyn : public ModelFileHighlighter {
public:
    TSynFortranSyn();
    static const KeywordTable& Keywords();
};

// Model files in the LUMEK model language (*.FUN).
class TSynLUMEKSyn : public ModelFileHighlighter {
public:
    TSynLUMEKSyn();
    static const KeywordTable& Keywords();
};

// Optimisation history files (*.HIS): case-sensitive block headings, banner
// rules and parentheses.
class TSynOPTHISSyn : public Highlighter {
public:
    static constexpr int kSlots = 168;

    TSynOPTHISSyn();
    static const KeywordTable& Keywords();

    const Attribute& CommentAttri() const { return attributes_[0]; }
    const Attribute& IdentifierAttri() const { return attributes_[1]; }
    const Attribute& KeyAttri() const { return attributes_[2]; }
    const Attribute& SpaceAttri() const { return attributes_[3]; }
    const Attribute& StringAttri() const { return attributes_[4]; }

    const CharSet& GetIdentChars() const override;
    std::string GetLanguageName() const override { return "OPTHIS"; }
    std::string GetSampleSource() const override { return "Sample source for: \r\nSyntax Parser/Highlighter"; }
    std::string UnitDefaultFilter() const override { return "All files (*.*)|*.*"; }

    // "A".."Z" code - 64, "a".."z" code - 95, everything else 0.
    static int CharHash(unsigned char c);
    static int WordHash(std::string_view word);

protected:
    void Scan() override;
    int HashOf(unsigned char c) const override { return CharHash(c); }
    bool ContinuesIdentifier(unsigned char c) const override;
    bool SameCharacter(unsigned char k, unsigned char c) const override { return k == c; }
};

// Builds a keyword table: every entry goes to the slot its hash names.
KeywordTable BuildKeywordTable(std::vector<Keyword> entries, int slotCount, int (*wordHash)(std::string_view));

} // namespace tarvona::editor
