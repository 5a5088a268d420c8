#pragma once
// The log as the lines of a multi-line text box whose own text separates them with CR LF.
// The box shows text; the log's lines are bytes. A line whose bytes are no UTF-8 shows them
// as replacement characters and still reads back as the bytes it came as: the converter's
// output can cut a character between two reads, and its pieces are joined byte by byte. Once
// the operator has edited the box, its text counts; lines whose text is still what they were
// shown as keep their bytes. No toolkit here: the box is reached through MemoText.
#include <cstddef>
#include <string>
#include <vector>

#include "programming/log.h"

// The text box as the log needs it. Texts are UTF-8.
class MemoText {
public:
    virtual ~MemoText() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
    // Adds `text` at the end and shows the end.
    virtual void AppendText(const std::string& text) = 0;
    // What `bytes` read back as once the box shows them.
    virtual std::string Shown(const std::string& bytes) const = 0;
    // Whether the operator has changed the text since the last ClearModified.
    virtual bool Modified() const = 0;
    virtual void ClearModified() = 0;
};

class MemoLines final : public Log {
public:
    explicit MemoLines(MemoText& box) : box_(box) {}

    void AppendLine(const std::string& line) override;
    std::size_t LineCount() const override;
    std::string LineAt(std::size_t index) const override;
    void DeleteLine(std::size_t index) override;
    void AppendLines(const std::vector<std::string>& lines) override;
    void Clear();

private:
    struct Line {
        std::string bytes;  // what the log was given
        std::string shown;  // what the box reads back for it
    };
    // Takes the operator's edits in, if there were any.
    void Sync() const;
    void Rewrite();

    MemoText& box_;
    mutable std::vector<Line> lines_;
};
