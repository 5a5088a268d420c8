#pragma once
// The log shown in the window: a multi-line, editable text box whose paragraphs are the log's
// lines. Long lines wrap; a double click is reported to the window. A line whose bytes are no
// UTF-8 shows them as U+FFFD, and still reads back as the bytes it came as: the converter's
// output can cut a character between two reads, and its pieces are joined byte by byte.
#include <QPlainTextEdit>

#include "programming/log.h"

class TMemo final : public QPlainTextEdit, public Log {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    void AppendLine(const std::string& line) override;
    std::size_t LineCount() const override;
    std::string LineAt(std::size_t index) const override;
    void DeleteLine(std::size_t index) override;
    void AppendLines(const std::vector<std::string>& lines) override;
    void ClearLines() { clear(); }

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
