#pragma once
// The log shown in the window: a multi-line, editable text box whose paragraphs are the log's
// lines. Long lines wrap; a double click is reported to the window.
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
